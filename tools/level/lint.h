// Checks of a level map that compiles but would not play well: broken walls, a spawn or an
// objective inside a wall, the body at the spawn overlapping a wall or with nothing under it, a goal overlapping a wall, a missing spawn or goal.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/level/tiled.h"

// The body's box: the character's picture, 16 x 24 px, whose top-left corner the spawn is.
constexpr double lint_body_width = 16.0;
constexpr double lint_body_height = 24.0;

// Each finding goes to *findings as "file: object N: what". The spawn is checked with the body
// at it: its box must overlap no wall (touching one is standing on it), and something must lie
// under it. A map that could not be read (TiledLevel::refused) has no findings beyond its error.
void lint_level(const TiledLevel& level, const std::string& file,
                std::vector<std::string>* findings);

// Two edges of a wall's outline that meet although they are not neighbours. Edge i runs from
// point i to point i + 1, the last edge back to point 0; first < second.
struct LintCrossing {
    size_t first = 0;
    size_t second = 0;
};

// The first such pair, by first edge then second edge, or none when the outline meets itself
// only where neighbouring edges share a corner. Points are a map's, within 2^24 of the origin.
// O(n log n) for an outline that never meets itself.
std::optional<LintCrossing> lint_first_crossing(const std::vector<LevelFilePoint>& points);

// The same answer found by testing every pair of edges, in O(n^2): the reference that the
// faster search is compared with.
std::optional<LintCrossing> lint_first_crossing_by_pairs(const std::vector<LevelFilePoint>& points);
