/*
 * Checks the text of settings and works out where the store and the key live when no place is
 * given. The parsers write *value only on success, so a caller's earlier value survives refused
 * text. Both defaults fall back on the same data folder and return "" with *why set when they
 * fail; default_store also creates its folders, while default_key_path only builds a path.
 */
#include "board/server/board_settings.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace board {

namespace {

// $XDG_DATA_HOME, or ~/.local/share; a relative XDG_DATA_HOME is ignored, as the XDG base
// directories say.
std::string data_home() {
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return data;
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') return "";
    return std::string(home) + "/.local/share";
}

} // namespace

bool parse_whole(const std::string& text, long min, long max, long* value) {
    // Twelve digits at most keep strtol within a 64-bit long; signs and spaces fail the digit
    // check, while "007" gives 7.
    if (text.empty() || text.size() > 12) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    const long v = strtol(text.c_str(), nullptr, 10);
    if (v < min || v > max) return false;
    *value = v;
    return true;
}

bool parse_seconds(const std::string& text, double min, double max, double* value) {
    if (text.empty() || text.size() > 24) return false;
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text.c_str(), &end);
    // NaN would pass both range comparisons, so isfinite must refuse it; *end refuses trailing
    // text such as "5s".
    if (end == text.c_str() || *end != '\0' || errno != 0 || !isfinite(v) || v < min || v > max)
        return false;
    *value = v;
    return true;
}

bool origin_is_valid(const std::string& origin) {
    size_t at = 0;
    if (origin.rfind("http://", 0) == 0)
        at = 7;
    else if (origin.rfind("https://", 0) == 0)
        at = 8;
    else
        return false;
    if (at == origin.size()) return false;
    for (size_t i = at; i < origin.size(); ++i) {
        const char c = origin[i];
        const bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == ':' || c == '[' || c == ']';
        if (!fits) return false;
    }
    return true;
}

std::string default_store(std::string* why) {
    const std::string data = data_home();
    if (data.empty()) {
        *why = "no store given and no home for the default one: set XDG_DATA_HOME or --store";
        return "";
    }
    const std::string folder = data + "/zelto-board";
    // Makes each parent in turn, /home, then /home/ann and so on. Results are ignored because
    // existing parents fail too; a parent that is really missing makes the last mkdir fail.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = folder + ": cannot make the folder: " + strerror(errno);
        return "";
    }
    return "sqlite:" + folder + "/board.sqlite";
}

std::string default_key_path(std::string* why) {
    const char* stick = getenv("ZELTO_MS0");
    std::string root;
    // An empty ZELTO_MS0 counts as unset; unlike the data folder, a relative one is accepted.
    if (stick != nullptr && stick[0] != '\0') {
        root = stick;
    } else {
        const std::string data = data_home();
        if (data.empty()) {
            *why = "no memory stick: set ZELTO_MS0 or give --key FILE";
            return "";
        }
        root = data + "/zelto/ms0";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root + "/PSP/SAVEDATA/ZELTO/board.key";
}

} // namespace board
