// A folder of the board service with no code yet.
