// Host-side controls of the audio kit, for the tests. The game itself never includes this
// header.
#pragma once

// The sound on the voice reaches its end now, as if it had played out; the next oslAudioVSync
// hands the end to the sound's endCallback. Nothing happens when the voice is idle.
void host_audio_end(int voice);

// Stops every voice and closes the kit, so that a test can read what the kit wrote (the
// headless log, the disk audio driver's file) and oslInit can open it again. Sounds loaded
// before stay valid handles but play nothing.
void host_audio_close(void);
