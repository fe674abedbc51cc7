// The level file as zelto-level sees it: written by the compiler, read back (with every check
// the game's loader makes) by the decompiler.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Beyond 2^24 a float no longer holds every whole pixel; the game refuses such coordinates.
constexpr float level_file_max_coordinate = 16777216.0f;

struct LevelFilePoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct LevelFileWall {
    uint32_t ephemeral = 0; // as stored: 0 solid, 1 ephemeral; the game reads the low byte
    std::vector<LevelFilePoint> points; // clockwise on screen for outward normals
};

struct LevelFileData {
    LevelFilePoint spawn;
    float goal_x = 0.0f;                    // left edge
    float goal_top = 0.0f;                  // top edge
    float goal_bottom = 0.0f;               // bottom edge
    std::vector<LevelFilePoint> objectives; // bottom-left corners of the objectives' sprites
    uint32_t max_vertices = 0;              // at least the largest wall's point count
    std::vector<LevelFileWall> walls;
};

// The largest point count of any wall: the smallest valid max_vertices.
uint32_t level_file_needed_max_vertices(const LevelFileData& level);

// The file's bytes. max_vertices must be at least level_file_needed_max_vertices.
std::vector<uint8_t> level_file_write(const LevelFileData& level);

// Parses a level file. False when the game would refuse it, with the reason in *error. Bytes
// after the last wall are allowed (the game ignores them); their number goes to *trailing.
bool level_file_read(const std::vector<uint8_t>& bytes, LevelFileData* level, size_t* trailing,
                     std::string* error);
