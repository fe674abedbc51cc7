// Checks of a level map that compiles but would not play well: broken walls, a spawn or an
// objective inside a wall, a goal overlapping a wall, a missing spawn or goal.
#pragma once

#include <string>
#include <vector>

#include "tiled.h"

// Each finding goes to *findings as "file: object N: what".
void lint_level(const TiledLevel& level, const std::string& file,
                std::vector<std::string>* findings);
