// A shared level's checks before a board takes it: the level file as the game reads it, its map
// (the file decompiled) as zelto-level lint sees it, and its metadata as the game parses it.
#include <stdint.h>

#include <string>
#include <vector>

#include "board/server/board_server.h"
#include "level/level_meta.h"
#include "tools/level/level_file.h"
#include "tools/level/lint.h"
#include "tools/level/tiled.h"

namespace board {

std::string level_check(const std::string& level, const std::string& meta) {
    const std::vector<uint8_t> bytes(level.begin(), level.end());
    LevelFileData data;
    size_t trailing = 0;
    std::string error;
    if (!level_file_read(bytes, &data, &trailing, &error)) return "level: " + error;
    std::string map;
    if (!tiled_decompile(data, trailing, &map, &error)) return "level: " + error;
    TiledLevel tiled;
    std::vector<std::string> findings;
    tiled_read_map(map, "level", &tiled, &findings);
    lint_level(tiled, "level", &findings);
    if (!findings.empty()) return findings.front();
    if (!meta.empty()) {
        LevelMeta parsed;
        char why[200] = {};
        if (!level_meta_parse(&parsed, meta.data(), meta.size(), why, sizeof why)) {
            return std::string("meta: ") + why;
        }
    }
    return "";
}

} // namespace board
