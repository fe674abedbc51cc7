// The shipped programs play the disc's levels only: a map is played by the level tools'
// programs, which hold the level compiler.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "entry/map_play.h"

MapPlay* map_play_open(void) {
    const char* map = getenv("ZELTO_MAP");
    if (map != nullptr && map[0] != '\0') {
        fprintf(stderr,
                "%s: ZELTO_MAP: this program plays the disc's levels only; play a map with "
                "zelto-level play MAP (or zelto-map, zelto-map-headless)\n",
                program_invocation_short_name);
        exit(2);
    }
    return nullptr;
}

void map_play_after_frame(MapPlay*, GameState*) {
}
