// A build without the level tools (for another CPU) plays the disc's levels only.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "map_play.h"

MapPlay* map_play_open(void) {
    const char* map = getenv("ZELTO_MAP");
    if (map != nullptr && map[0] != '\0') {
        fprintf(stderr,
                "%s: ZELTO_MAP: this build plays no maps (it was built without the level "
                "tools)\n",
                program_invocation_short_name);
        exit(2);
    }
    return nullptr;
}

void map_play_after_frame(MapPlay*, GameState*) {
}
