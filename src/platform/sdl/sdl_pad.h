// The SDL keyboard and game controllers as the console's pad.
#pragma once

#include <SDL.h>

// Takes a keyboard or controller event into the pad; false when the event is neither.
bool sdl_pad_handle(const SDL_Event* event);

// Closes every controller and forgets every held key and button.
void sdl_pad_close(void);
