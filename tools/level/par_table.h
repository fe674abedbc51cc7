// The guide's table of the levels (docs/making-levels.md) gives each level's par time, which
// its map's "par" property holds: this puts the maps' times into the table's "Par time" column,
// so that zelto-level pars can check the table or write it again.
#pragma once

#include <map>
#include <string>

// Puts pars (the level's number -> its par time as the game shows it, "0:06.716") into the
// first table of guide whose header has a "Level" and a "Par time" column. False with the
// reason when there is no such table, a row's level is no number or has no map, or a map's
// level has no row; *updated is then untouched.
bool par_table_put(const std::string& guide, const std::map<int, std::string>& pars,
                   std::string* updated, std::string* error);
