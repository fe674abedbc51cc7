// Tiled maps (JSON, .tmj) to level files and back, with the conventions level makers follow:
// polygons are walls, a point of type "spawn", points of type "objective", one rectangle of
// type "goal".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/level/level_file.h"

// A map object as it matters to a level, positions already absolute (the object's position
// added to its polygon's points) and rounded to floats.
struct TiledPoint {
    std::string name; // how messages call it: "object 12"
    LevelFilePoint point;
};

struct TiledWall {
    std::string name;
    bool ephemeral = false;
    bool solid_inside = false;          // the wall holds the player in: its outside is solid
    std::vector<LevelFilePoint> points; // as drawn
};

struct TiledGoal {
    std::string name;
    float x = 0.0f;
    float top = 0.0f;
    float width = 0.0f; // as drawn; the file does not keep it
    float bottom = 0.0f;
};

struct TiledLevel {
    // The file was no map to read objects from (not JSON, nested too deep, another kind of
    // file); an error says why, and there is nothing more to say about it.
    bool refused = false;
    std::optional<TiledPoint> spawn;
    std::optional<TiledGoal> goal;
    std::vector<TiledPoint> objectives;
    std::vector<TiledWall> walls;
    std::optional<uint32_t> max_vertices; // the map's own property, when it has one
    // What the game shows of the level, from the map's properties: written beside the level
    // file as its metadata (level_meta.h), never into the level file.
    std::string name;         // "name": what the level is called; empty when not given
    std::string hint;         // "hint": a line that teaches what is new in it
    std::optional<float> par; // "par": the par time, seconds
};

// Reads the map's level objects. Every problem found goes to *errors as "file: object N: what"
// (or "file:line: what" for JSON syntax); reading goes on past an object in error.
void tiled_read_map(const std::string& text, const std::string& file, TiledLevel* level,
                    std::vector<std::string>* errors);

// The level file of a map read without errors: walls wound clockwise on screen (or the other
// way for solid_inside). False, with errors, when the spawn or the goal is missing.
bool tiled_compile(const TiledLevel& level, const std::string& file, LevelFileData* out,
                   std::vector<std::string>* errors);

// A map that Tiled opens and that compiles back to exactly the same level file. False, with
// the reason, for a file that no map can give back byte for byte.
bool tiled_decompile(const LevelFileData& level, size_t trailing, std::string* map_text,
                     std::string* error);

// Twice the signed area of a polygon, in screen coordinates (y down): positive when the points
// run clockwise on screen.
double tiled_polygon_area2(const std::vector<LevelFilePoint>& points);
