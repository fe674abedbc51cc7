// What the commands of zelto-board share in reading their options: numbers, origins, and the
// default places of the store and of the player's key.
#pragma once

#include <string>

namespace board {

// A whole decimal number from min to max.
bool parse_whole(const std::string& text, long min, long max, long* value);
// A decimal number of seconds (or of anything else) from min to max.
bool parse_seconds(const std::string& text, double min, double max, double* value);
// An origin as a browser sends it: scheme://host[:port], nothing after.
bool origin_is_valid(const std::string& origin);
// "sqlite:$XDG_DATA_HOME/zelto-board/board.sqlite" (~/.local/share when XDG_DATA_HOME is not
// an absolute path), its folder made; "" with *why when there is no home to put it in.
std::string default_store(std::string* why);
// The key on the memory stick, ms0:/PSP/SAVEDATA/ZELTO/board.key, as the game maps ms0:/ to a
// folder: $ZELTO_MS0, else the window's ($XDG_DATA_HOME/zelto/ms0 or ~/.local/share/zelto/ms0).
// "" with *why when there is neither.
std::string default_key_path(std::string* why);

} // namespace board
