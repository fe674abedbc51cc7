// A map read, compiled and checked in one step, as `zelto-level compile` and `lint` do it: for
// playing a map straight from its file and for drawing it.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/level/level_file.h"

typedef struct MapBuild_st {
    std::vector<uint8_t> level_file;   // only meaningful when the build succeeded
    std::string meta_text;             // the map's metadata file (name, hint, par); likewise
    std::vector<std::string> messages; // "file: object N: what", one a line, in the order found
} MapBuild;

// The most a map's file may hold. Tiled writes a wall's point in about 40 bytes of text, so
// this is several times what a level file's own limit (16 MiB) can hold.
constexpr size_t map_build_max_bytes = (size_t)64 * 1024 * 1024;
constexpr const char* map_build_max_text = "64 MiB, the most a map may hold";

// Reads a map's file whole, at most map_build_max_bytes. False with "path: what is wrong".
bool map_build_read(const std::string& path, std::string* text, std::string* error);

// Reads the map at path and compiles it. With `at`, the spawn is moved there first (the body's
// top-left corner, as a spawn point gives it), and a map may leave its own spawn out. With
// `lint`, the lint's findings count as errors too. True when nothing was found; the messages
// name the file as it was given.
bool map_build(const std::string& path, const std::optional<LevelFilePoint>& at, bool lint,
               MapBuild* out);

// "X,Y": two numbers within the coordinates a level may hold. False for anything else.
bool map_build_parse_point(const std::string& text, LevelFilePoint* out);
