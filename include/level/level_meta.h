// What is shown of a level besides the level itself: its name, a hint that teaches what is new
// in it, and its par time. Read from LevelN.meta beside LevelN.level, a small text file that
// zelto-level writes from the map's properties (the level file itself never holds them):
//
//   zelto-level-meta 1
//   name Glide
//   hint Hold Z in the air to glide over the pits
//   par 7.1
//
// Every line after the first may be left out. The text is printable ASCII (32 to 126), which is
// what the game's font draws.
#pragma once

#include <stddef.h>

#include "utils/types.h"

#define LEVEL_META_FORMAT_VERSION 1
#define LEVEL_META_NAME_MAX 24 // characters
#define LEVEL_META_HINT_MAX 72 // one line of the screen
#define LEVEL_META_NO_PAR -1.0f
#define LEVEL_META_MAX_BYTES 4096

typedef struct LevelMeta_st {
    char name[LEVEL_META_NAME_MAX + 1]; // empty when not given
    char hint[LEVEL_META_HINT_MAX + 1]; // empty when not given
    float par_time;                     // seconds; LEVEL_META_NO_PAR when not given
} LevelMeta;

// The metadata's path beside a level file: "X/Level3.level" gives "X/Level3.meta".
void level_meta_path_of(const char* level_path, char* path, size_t size);

// False when the file cannot be opened or is not metadata; *meta is then empty.
bool_t level_meta_load(LevelMeta* meta, const char* path);

// False, with the line and what is wrong in *error, for a text that is not metadata; *meta is
// then empty.
bool_t level_meta_parse(LevelMeta* meta, const char* text, size_t length, char* error,
                        size_t error_size);
