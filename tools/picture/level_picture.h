// Pictures of whole levels, drawn by the game's own drawing code: the walls, the ephemeral
// walls, the objectives and the goal as the game shows them at the start of a run, the
// character at the spawn, marked, over a 50 px grid; and, over that, the path of a run.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "level/level.h"
#include "math/vec2.h"

typedef struct LevelPicture_st {
    int width; // pixels
    int height;
    int left; // the world point at the picture's top-left pixel; only meaningful at scale 1
    int top;
    std::vector<uint8_t> rgb; // width × height pixels, 3 bytes each, top row first
} LevelPicture;

// One frame of a run: the centre of the body's box and its speed.
typedef struct LevelPathPoint_st {
    Vec2 centre;       // world pixels
    float speed;       // pixels per second
    bool starts_again; // the level was begun again: not joined to the point before
} LevelPathPoint;

// Loads the game's sprites from the disc (umd0:, as the game finds it), once. False, with the
// first sprite that could not be loaded in *error.
bool level_picture_load_sprites(std::string* error);

// The whole level, with a margin, at one picture pixel per world pixel. The sprites must have
// been loaded. The level is not changed. A picture has at most level_picture_max_pixels, both
// as drawn and as enlarged by the scale factor to come (level_picture_scale): else false, with
// the level's size in *error, and nothing drawn.
extern const int64_t level_picture_max_pixels;
bool level_picture_draw(const Level* level, int factor, LevelPicture* out, std::string* error);

// The run's path over the picture (drawn at scale 1), coloured by speed: blue at rest, then
// cyan, green, yellow, and red from level_picture_path_red_speed on.
extern const float level_picture_path_red_speed;
void level_picture_draw_path(LevelPicture* picture, const std::vector<LevelPathPoint>& path);

// "N" enlarges N times (each pixel N × N), "1/N" makes the picture N times smaller, keeping
// the darkest pixel of each N × N block so that one-pixel walls stay visible. N is 1 to 16.
bool level_picture_parse_scale(const std::string& text, int* factor); // 1/N gives -N
void level_picture_scale(LevelPicture* picture, int factor);

// Writes an 8-bit RGB PNG through a file of its own beside it, renamed into place: the file is
// the old one or the whole new picture. Refused before anything is written when path names
// one of the inputs, or is a folder, device or pipe (tool_files.h). False with "path: reason".
bool level_picture_write_png(const LevelPicture& picture, const std::string& path,
                             const std::vector<std::string>& inputs, std::string* error);

// Reads an 8-bit RGB or RGBA PNG (alpha dropped), for comparing pictures. False with the reason.
bool level_picture_read_png(const std::string& path, LevelPicture* out, std::string* error);
