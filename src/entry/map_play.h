// Playing a level maker's map straight from its file (ZELTO_MAP): compiled in memory and served
// to the game in place of level 1's file, entered without the menu, begun again after every
// finished run, and loaded again whenever the file is saved. Without ZELTO_MAP it is off and
// leaves the game alone: map_play_open returns null and nothing else is called.
// The level tools' zelto-map programs link it (tools/play/map_play.cpp); zelto and zelto-headless
// link its refusal (map_play_refused.cpp) and hold no level compiler.
#pragma once

#include "game_state/game_state.h"

typedef struct MapPlay_st MapPlay;

// Reads ZELTO_MAP and ZELTO_MAP_AT; null when ZELTO_MAP is unset. A map that does not compile
// or lint clean, and settings that do not go with it, end the program here with the messages
// on standard error (status 2): before any console service starts, so before a window opens.
MapPlay* map_play_open(void);

// Between two frames: enters the map's level in place of the menu, and reloads the map when
// its file has changed since.
void map_play_after_frame(MapPlay* play, GameState* game_state);
