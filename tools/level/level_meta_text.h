// The metadata zelto-level writes beside a level file from the map's properties: the level's
// name, its hint and its par time (the game's include/level/level_meta.h gives the format).
#pragma once

#include <stddef.h>

#include <string>

#include "level/level_meta.h"
#include "tools/level/tiled.h"

// Whether text can be shown as a name or hint: printable ASCII (what the game's font draws),
// 1 to max characters, no space at either end. False with why ("of 1 to 24 characters ...").
bool level_meta_text_is_shown(const std::string& text, size_t max, std::string* why);

// The metadata file's text for a map read without errors.
std::string level_meta_text(const TiledLevel& level);

// Where the metadata of a level file goes: beside it, ".level" replaced by ".meta".
std::string level_meta_path(const std::string& level_path);
