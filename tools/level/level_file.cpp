/*
 * Converts a level between its record in memory and the bytes of a level file. Writing appends
 * fields in a fixed order, with points and floats reduced to little-endian 32-bit words. Reading
 * walks the same order with a cursor that checks the remaining length before each read, and the
 * first failure ends the parse with a byte offset in the message. The writer checks nothing, so it
 * can produce a file that the reader refuses.
 */
#include "tools/level/level_file.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// The largest point count of any wall, 0 without walls: walls of 4 and 6 points give 6.
uint32_t level_file_needed_max_vertices(const LevelFileData& level) {
    uint32_t needed = 0;
    for (const LevelFileWall& wall : level.walls) {
        if (wall.points.size() > needed) {
            needed = (uint32_t)wall.points.size();
        }
    }
    return needed;
}

// Shifts fix the byte order whatever the host's: 0x01020304 goes out as 04 03 02 01.
static void level_file_put_u32(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back((uint8_t)(value & 0xFFu));
    out->push_back((uint8_t)((value >> 8) & 0xFFu));
    out->push_back((uint8_t)((value >> 16) & 0xFFu));
    out->push_back((uint8_t)((value >> 24) & 0xFFu));
}

static void level_file_put_float(std::vector<uint8_t>* out, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    level_file_put_u32(out, bits);
}

static void level_file_put_point(std::vector<uint8_t>* out, const LevelFilePoint& point) {
    level_file_put_float(out, point.x);
    level_file_put_float(out, point.y);
}

// One objective and one wall of four points take 20 + 4 + 8 + 8 + 8 + 32 = 80 bytes.
std::vector<uint8_t> level_file_write(const LevelFileData& level) {
    std::vector<uint8_t> out;
    level_file_put_point(&out, level.spawn);
    level_file_put_float(&out, level.goal_x);
    level_file_put_float(&out, level.goal_top);
    level_file_put_float(&out, level.goal_bottom);
    level_file_put_u32(&out, (uint32_t)level.objectives.size());
    for (const LevelFilePoint& objective : level.objectives) {
        level_file_put_point(&out, objective);
    }
    level_file_put_u32(&out, (uint32_t)level.walls.size());
    // Written as the caller set it, not recomputed; a value below level_file_needed_max_vertices
    // gives a file that level_file_read refuses.
    level_file_put_u32(&out, level.max_vertices);
    for (const LevelFileWall& wall : level.walls) {
        level_file_put_u32(&out, wall.ephemeral);
        level_file_put_u32(&out, (uint32_t)wall.points.size());
        for (const LevelFilePoint& point : wall.points) {
            level_file_put_point(&out, point);
        }
    }
    return out;
}

namespace {

// Keeps pos at or below bytes.size(), otherwise the unsigned subtraction in left() would wrap. It
// borrows the bytes and the error string, so both must outlive it.
struct LevelFileCursor {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    std::string* error;

    size_t left() const { return bytes.size() - pos; }

    // Reports the current pos, so a caller that has already read past the bad field moves pos back
    // first.
    bool fail(const std::string& what) {
        *error = "at byte " + std::to_string(pos) + ": " + what;
        return false;
    }

    bool u32(const char* what, uint32_t* out) {
        if (left() < 4) {
            return fail(std::string("the file ends inside ") + what);
        }
        const uint8_t* b = bytes.data() + pos;
        *out = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
               ((uint32_t)b[3] << 24);
        pos += 4;
        return true;
    }

    bool coordinate(const std::string& what, float* out) {
        uint32_t bits = 0;
        if (!u32(what.c_str(), &bits)) {
            return false;
        }
        float value = 0.0f;
        memcpy(&value, &bits, sizeof value);
        // Written as a negated <= so that NaN, for which every such comparison is false, is
        // refused along with infinities.
        if (!(fabsf(value) <= level_file_max_coordinate)) {
            pos -= 4;
            char text[64] = {};
            snprintf(text, sizeof text, "%g", (double)value);
            return fail(what + " is " + text + ", not a coordinate within 16777216 of the origin");
        }
        *out = value;
        return true;
    }

    bool point(const std::string& what, LevelFilePoint* out) {
        return coordinate(what + " x", &out->x) && coordinate(what + " y", &out->y);
    }

    // count records of at least min_bytes each must fit in what is left; the count was read
    // at byte at.
    bool fits(const std::string& what, uint32_t count, size_t min_bytes, size_t at) {
        // Dividing avoids an overflow that count * min_bytes could have in size_t. With 20 bytes
        // left and records of 8, 20 / 8 = 2, so a count of 3 is refused.
        if ((size_t)count > left() / min_bytes) {
            *error = "at byte " + std::to_string(at) + ": " + what + " " + std::to_string(count) +
                     " needs at least " + std::to_string((unsigned long long)count * min_bytes) +
                     " more bytes, but only " + std::to_string(left()) + " follow";
            return false;
        }
        return true;
    }
};

} // namespace

// Fills *level and *trailing only on success; *error is written only on failure. Bytes after the
// last wall are not an error, just counted in *trailing.
bool level_file_read(const std::vector<uint8_t>& bytes, LevelFileData* level, size_t* trailing,
                     std::string* error) {
    LevelFileCursor in{bytes, 0, error};
    LevelFileData parsed;
    if (!in.point("spawn", &parsed.spawn) || !in.coordinate("goal x", &parsed.goal_x) ||
        !in.coordinate("goal top y", &parsed.goal_top) ||
        !in.coordinate("goal bottom y", &parsed.goal_bottom)) {
        return false;
    }
    uint32_t n_objectives = 0;
    const size_t n_objectives_at = in.pos;
    if (!in.u32("the objective count", &n_objectives) ||
        !in.fits("objective count", n_objectives, 8, n_objectives_at)) {
        return false;
    }
    // Resizing comes after fits(), so a corrupt count cannot demand more records than the file's
    // length allows.
    parsed.objectives.resize(n_objectives);
    for (uint32_t i = 0; i < n_objectives; ++i) {
        if (!in.point("objective " + std::to_string(i), &parsed.objectives[i])) {
            return false;
        }
    }
    uint32_t n_walls = 0;
    const size_t n_walls_at = in.pos;
    // max_vertices lies between the count and the walls, so it is read before fits() measures what
    // is left. The minimum of 8 is a wall without points: its ephemeral word and vertex count.
    if (!in.u32("the collider count", &n_walls) || !in.u32("max_vertices", &parsed.max_vertices) ||
        !in.fits("collider count", n_walls, 8, n_walls_at)) {
        return false;
    }
    parsed.walls.resize(n_walls);
    for (uint32_t i = 0; i < n_walls; ++i) {
        const std::string name = "collider " + std::to_string(i);
        LevelFileWall& wall = parsed.walls[i];
        uint32_t n_points = 0;
        if (!in.u32((name + " ephemeral").c_str(), &wall.ephemeral)) {
            return false;
        }
        const size_t n_points_at = in.pos;
        if (!in.u32((name + " vertex count").c_str(), &n_points)) {
            return false;
        }
        if (n_points > parsed.max_vertices) {
            in.pos = n_points_at;
            return in.fail(name + " has " + std::to_string(n_points) +
                           " vertices, more than max_vertices " +
                           std::to_string(parsed.max_vertices));
        }
        // max_vertices comes from the same file and may be huge, so passing that test does not
        // bound the resize below; this does.
        if (!in.fits(name + " vertex count", n_points, 8, n_points_at)) {
            return false;
        }
        wall.points.resize(n_points);
        for (uint32_t v = 0; v < n_points; ++v) {
            if (!in.point(name + " vertex " + std::to_string(v), &wall.points[v])) {
                return false;
            }
        }
    }
    *trailing = in.left();
    *level = parsed;
    return true;
}
