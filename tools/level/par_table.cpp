/*
 * Rewrites one column of a table in a text and keeps everything else as it was written.
 * par_table_put splits the guide into lines, finds the header by its column names, replaces the
 * par cell in the rows under it and joins the lines again. Rows and maps must match one to one,
 * and the result is handed over only after the last check.
 */
#include "tools/level/par_table.h"

#include <stdlib.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// A table row's cells, without the leading and trailing '|', each trimmed of spaces.
std::vector<std::string> par_table_cells(const std::string& line) {
    // The bar that closes one cell opens the next: "| 3 | 0:06.716 |" gives "3" and "0:06.716". A
    // blank cell is kept as an empty string, so that indexes still match the header's columns.
    std::vector<std::string> cells;
    size_t at = line.find('|');
    while (at != std::string::npos) {
        const size_t next = line.find('|', at + 1);
        if (next == std::string::npos) break;
        std::string cell = line.substr(at + 1, next - at - 1);
        const size_t first = cell.find_first_not_of(' ');
        const size_t last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        at = next;
    }
    return cells;
}

bool par_table_is_row(const std::string& line) {
    // The length test keeps a lone "|" from counting as both ends of a row.
    return line.size() >= 2 && line.front() == '|' && line.back() == '|';
}

int par_table_column(const std::vector<std::string>& cells, const std::string& name) {
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == name) return (int)i;
    }
    return -1;
}

// The row with its cell at column replaced by text, the other cells as they were written.
std::string par_table_with_cell(const std::string& line, int column, const std::string& text) {
    // Column 0 opens at the first bar, so column 1 of "| 3 | x |" opens at the second. The caller
    // must have checked that the row has this cell, or the bars looked for here would not exist.
    size_t at = line.find('|');
    for (int i = 0; i < column; ++i) at = line.find('|', at + 1);
    const size_t next = line.find('|', at + 1);
    return line.substr(0, at + 1) + " " + text + " " + line.substr(next);
}

} // namespace

bool par_table_put(const std::string& guide, const std::map<int, std::string>& pars,
                   std::string* updated, std::string* error) {
    std::vector<std::string> lines;
    // The bound is <= so that a guide ending in a newline yields one last empty line, which the
    // join below turns back into that newline.
    for (size_t at = 0; at <= guide.size();) {
        const size_t end = guide.find('\n', at);
        lines.push_back(guide.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    size_t header = 0;
    int level_column = -1;
    int par_column = -1;
    for (; header < lines.size(); ++header) {
        if (!par_table_is_row(lines[header])) continue;
        const std::vector<std::string> cells = par_table_cells(lines[header]);
        level_column = par_table_column(cells, "Level");
        par_column = par_table_column(cells, "Par time");
        if (level_column >= 0 && par_column >= 0) break;
    }
    if (header == lines.size()) {
        *error = "no table with a 'Level' and a 'Par time' column";
        return false;
    }
    std::set<int> rows;
    // The rows follow the header and the line under it.
    for (size_t i = header + 2; i < lines.size() && par_table_is_row(lines[i]); ++i) {
        const std::vector<std::string> cells = par_table_cells(lines[i]);
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if ((int)cells.size() <= std::max(level_column, par_column)) {
            *error = where + "the row has too few cells";
            return false;
        }
        const std::string& number = cells[(size_t)level_column];
        char* end = nullptr;
        const long level = strtol(number.c_str(), &end, 10);
        // strtol clamps a number too large for a long, so the range test refuses that as well, and
        // the casts to int lose nothing.
        if (number.empty() || *end != '\0' || level < 1 || level > 1000) {
            *error = where + "'" + number + "' is no level's number";
            return false;
        }
        const auto par = pars.find((int)level);
        if (par == pars.end()) {
            *error = where + "level " + number + " has no map";
            return false;
        }
        // Rows are compared by value, so "7" and "07" count as the same level.
        if (!rows.insert((int)level).second) {
            *error = where + "level " + number + " has a second row";
            return false;
        }
        lines[i] = par_table_with_cell(lines[i], par_column, par->second);
    }
    // The loop above showed that each row has a map; this shows that each map has a row.
    for (const auto& par : pars) {
        if (rows.count(par.first) == 0) {
            *error = "level " + std::to_string(par.first) + " has no row in the table";
            return false;
        }
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    }
    *updated = out;
    return true;
}
