/*
 * Runs a map through one pipeline: the file is read whole, parsed into a TiledLevel, compiled to
 * level bytes and, on request, linted. The stages share one list of messages, and success means
 * that the list is still empty at the end. A file that cannot be read ends the build at once;
 * after other errors the lint still runs.
 */
#include "tools/level/map_build.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "tools/common/tool_files.h"
#include "tools/level/level_meta_text.h"
#include "tools/level/lint.h"
#include "tools/level/tiled.h"

bool map_build_read(const std::string& path, std::string* text, std::string* error) {
    if (!tool_file_read(path, map_build_max_bytes, map_build_max_text, text, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool map_build(const std::string& path, const std::optional<LevelFilePoint>& at, bool lint,
               MapBuild* out) {
    out->level_file.clear();
    out->messages.clear();
    std::string text;
    std::string error;
    if (!map_build_read(path, &text, &error)) {
        out->messages.push_back(error);
        return false;
    }
    TiledLevel level;
    tiled_read_map(text, path, &level, &out->messages);
    // Done after the map is read and before it is compiled, so the given point replaces the map's
    // own spawn and the compiler does not miss one. The name stands where an object's would in a
    // finding.
    if (at) {
        char name[96] = {};
        snprintf(name, sizeof name, "the spawn given at %.9g,%.9g", (double)at->x, (double)at->y);
        level.spawn = TiledPoint{name, *at};
    }
    LevelFileData data;
    // A map with read errors is not compiled: the objects refused are absent from level and would
    // only bring follow-on errors.
    if (out->messages.empty() && tiled_compile(level, path, &data, &out->messages)) {
        out->level_file = level_file_write(data);
        out->meta_text = level_meta_text(level);
    }
    if (lint) {
        std::vector<std::string> findings;
        lint_level(level, path, &findings);
        for (const std::string& finding : findings) {
            // The map's own errors were reported already, and a missing spawn or goal by the
            // compiler too.
            bool known = false;
            for (const std::string& message : out->messages) {
                known = known || message == finding;
            }
            if (!known) {
                out->messages.push_back(finding);
            }
        }
    }
    return out->messages.empty();
}

bool map_build_parse_point(const std::string& text, LevelFilePoint* out) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    float values[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        errno = 0;
        const double value = strtod(parts[i].c_str(), &end);
        // strtod skips leading white space and stops at the first character it cannot use, so both
        // ends are checked: "1,2,3" splits into "1" and "2,3", and the second part fails at its
        // comma. The negated comparison refuses NaN too.
        if (parts[i].empty() || *end != '\0' || errno != 0 || isspace((unsigned char)parts[i][0]) ||
            !(fabs(value) <= (double)level_file_max_coordinate)) {
            return false;
        }
        values[i] = (float)value;
    }
    *out = LevelFilePoint{values[0], values[1]};
    return true;
}
