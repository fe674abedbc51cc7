/*
 * Builds the metadata text and its path as plain strings, writing nothing to disk, and tests
 * separately whether a name or hint can be shown.
 */
#include "tools/level/level_meta_text.h"

#include <stdio.h>

bool level_meta_text_is_shown(const std::string& text, size_t max, std::string* why) {
    bool printable = true;
    for (const char c : text) {
        printable = printable && (unsigned char)c >= 32 && (unsigned char)c <= 126;
    }
    // The empty test comes first because front() and back() need at least one character.
    if (text.empty() || text.size() > max || !printable || text.front() == ' ' ||
        text.back() == ' ') {
        *why = "of 1 to " + std::to_string(max) +
               " characters of printable ASCII (what the game's font draws), no space at either "
               "end";
        return false;
    }
    return true;
}

std::string level_meta_text(const TiledLevel& level) {
    std::string text = "zelto-level-meta " + std::to_string(LEVEL_META_FORMAT_VERSION) + "\n";
    // Name and hint go in unescaped, so a newline in either would start a new line of the
    // metadata.
    if (!level.name.empty()) {
        text += "name " + level.name + "\n";
    }
    if (!level.hint.empty()) {
        text += "hint " + level.hint + "\n";
    }
    if (level.par) {
        char par[32] = {};
        // Nine significant digits are enough to read any float back exactly.
        snprintf(par, sizeof par, "%.9g", (double)*level.par);
        text += std::string("par ") + par + "\n";
    }
    return text;
}

std::string level_meta_path(const std::string& level_path) {
    const std::string suffix = ".level";
    // The size test keeps the subtraction from wrapping below zero; "a.level" gives "a.meta",
    // "a.txt" gives "a.txt.meta".
    if (level_path.size() >= suffix.size() &&
        level_path.compare(level_path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return level_path.substr(0, level_path.size() - suffix.size()) + ".meta";
    }
    return level_path + ".meta";
}
