// The page's check of a shared level (?level=) before the game starts: the reason the game
// would refuse its file, for the page to say, where the game itself only says that it could not
// load it.
#include <stdint.h>

#include <string>
#include <vector>

#include <emscripten.h>

#include "tools/level/level_file.h"

extern "C" {

// Null for a file the game plays; else why it would not, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_level_refusal(const uint8_t* bytes, size_t size) {
    static std::string reason;
    const std::vector<uint8_t> file(bytes, bytes + size);
    LevelFileData level;
    size_t trailing = 0;
    reason.clear();
    if (level_file_read(file, &level, &trailing, &reason)) {
        return nullptr;
    }
    if (reason.empty()) {
        reason = "it is not a level file";
    }
    return reason.c_str();
}

} // extern "C"
