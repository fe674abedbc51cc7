/*
 * Draws a whole level into an RGB picture with the game's own drawing functions, and reads and
 * writes such pictures as PNG. level_picture_draw measures the level, then has the game draw it
 * screen by screen into a borrowed buffer and copies each tile to its place. The picture's left
 * and top hold the world position of its first pixel, and later drawing uses them to turn world
 * positions into pixels. Sprites must be loaded before drawing, and a path must be drawn before
 * scaling, because it assumes one pixel per world pixel. PNG output goes through the tool output
 * functions, which commit the file only after libpng has finished.
 */
#include "tools/picture/level_picture.h"

#include <errno.h>
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "graphics/screen_buffer.h"
#include "graphics/sprite.h"
#include "level/level_collider.h"
#include "level/level_goal.h"
#include "level/level_objective.h"
#include "tools/common/tool_files.h"

// The speed at which a path's colour reaches full red; faster points stay red.
const float level_picture_path_red_speed = 450.0f;

// Around everything the level holds, in world pixels.
static const int level_picture_margin = 16;
static const int level_picture_grid = 50;
static const uint8_t level_picture_grid_grey = 222;
static const Color level_picture_spawn_mark = {230, 40, 160, 255};

bool level_picture_load_sprites(std::string* error) {
    // Set only after the last sprite has loaded, so after a failure the next call starts again
    // from the first row.
    static bool loaded = false;
    if (loaded) {
        return true;
    }
    for (const SpriteLoadData& row : sprite_load_data) {
        if (!sprite_load(&all_sprites[row.sprite_id], row.path)) {
            *error = std::string("cannot load the game's sprite ") + row.path +
                     " (set ZELTO_UMD0 to the built disc, e.g. build/default/disc)";
            return false;
        }
    }
    loaded = true;
    return true;
}

namespace {

// Starts inside out, at plus and minus infinity, so the first point added becomes all four edges
// without a special case.
struct Bounds {
    float left = INFINITY;
    float top = INFINITY;
    float right = -INFINITY;
    float bottom = -INFINITY;

    void add(float x, float y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// One tile of the picture: the game's draw buffer with the camera's top-left corner at (x, y).
void level_picture_tile(const Level* level, int x, int y, LevelPicture* out) {
    // Only the camera and the accumulated time are set; the rest of the game state stays zero for
    // the draw calls.
    GameState game = {};
    game.camera_half_extension = Vec2{240.0f, 136.0f};
    // The tile's corner plus half a view is the tile's centre, which is where the camera looks.
    game.camera_focus = Vec2{(float)x + 240.0f, (float)y + 136.0f};
    // The ephemeral walls' pulse at its middle strength, as at the game's first frame.
    game.delta_accumulated = 0.0f;

    const Color white = {255, 255, 255, 255};
    screen_buffer_clear(&white);
    // The grid under everything: every 50th world column and row.
    const Color grey = {level_picture_grid_grey, level_picture_grid_grey, level_picture_grid_grey,
                        255};
    for (int sy = 0; sy < SCREEN_HEIGHT; ++sy) {
        // In C++ the remainder of a negative number is not positive, so 50 is added and the
        // remainder taken again: -7 gives -7, then 43, and no line; -50 gives 0 and a line. This
        // keeps the grid even left of and above the origin.
        const bool row_line =
            (((y + sy) % level_picture_grid) + level_picture_grid) % level_picture_grid == 0;
        for (int sx = 0; sx < SCREEN_WIDTH; ++sx) {
            const bool column_line =
                (((x + sx) % level_picture_grid) + level_picture_grid) % level_picture_grid == 0;
            if (row_line || column_line) {
                // Rows in the buffer are BUFFER_WIDTH apart, not SCREEN_WIDTH; the copy at the end
                // of this function uses the same step.
                draw_buffer[(size_t)sy * BUFFER_WIDTH + (size_t)sx] = grey;
            }
        }
    }

    // As the level play state draws: the character first, the level over it.
    const Vec2 spawn = game_state_camera_transform(&game, &level->spawn_position);
    sprite_draw(&all_sprites[SPRITE_ID_PLAYER_IDLE_1], (int)spawn.x, (int)spawn.y, 1.0f, 0, 0);
    for (size_t i = 0; i < level->n_colliders; ++i) {
        level_collider_draw(&level->colliders[i], &game);
    }
    // As at the start of a run: every objective off and the goal closed.
    for (size_t i = 0; i < level->n_objectives; ++i) {
        // The level is const and shared by all tiles, so the switched-off state is set on a copy.
        LevelObjective off = level->objectives[i];
        off.active = 0;
        level_objective_draw(&off, &game);
    }
    LevelGoal closed = level->goal;
    closed.active = 0;
    level_goal_draw(&closed, &game);

    for (int sy = 0; sy < SCREEN_HEIGHT; ++sy) {
        // Goes from the tile to world to picture: y + sy is the world row, and top is the world
        // row of picture row 0. The last tiles usually reach past the picture's edge, and those
        // pixels are skipped.
        const int py = y - out->top + sy;
        if (py < 0 || py >= out->height) {
            continue;
        }
        for (int sx = 0; sx < SCREEN_WIDTH; ++sx) {
            const int px = x - out->left + sx;
            if (px < 0 || px >= out->width) {
                continue;
            }
            const Color c = draw_buffer[(size_t)sy * BUFFER_WIDTH + (size_t)sx];
            uint8_t* pixel = &out->rgb[((size_t)py * (size_t)out->width + (size_t)px) * 3];
            pixel[0] = c.red;
            pixel[1] = c.green;
            pixel[2] = c.blue;
        }
    }
}

// Ignores points outside the picture, so frames and lines can be drawn without clipping them
// first.
void level_picture_put(LevelPicture* picture, int px, int py, const Color& c) {
    if (px < 0 || py < 0 || px >= picture->width || py >= picture->height) {
        return;
    }
    uint8_t* pixel = &picture->rgb[((size_t)py * (size_t)picture->width + (size_t)px) * 3];
    pixel[0] = c.red;
    pixel[1] = c.green;
    pixel[2] = c.blue;
}

// A line between two picture points, two pixels wide.
void level_picture_line(LevelPicture* picture, double x0, double y0, double x1, double y1,
                        const Color& c) {
    // One step per pixel along the longer axis leaves no gaps. The minimum of 1 avoids a division
    // by zero when both ends are the same point.
    const double steps = std::max(std::max(fabs(x1 - x0), fabs(y1 - y0)), 1.0);
    for (int i = 0; i <= (int)ceil(steps); ++i) {
        // steps may be a fraction, so the last t is cut to 1 and the line ends exactly on its end
        // point: a length of 2.5 gives t = 0, 0.4, 0.8 and 1.
        const double t = std::min((double)i / steps, 1.0);
        const int px = (int)floor(x0 + (x1 - x0) * t);
        const int py = (int)floor(y0 + (y1 - y0) * t);
        level_picture_put(picture, px, py, c);
        level_picture_put(picture, px + 1, py, c);
        level_picture_put(picture, px, py + 1, c);
        level_picture_put(picture, px + 1, py + 1, c);
    }
}

Color level_picture_speed_color(float speed) {
    // Blue, cyan, green, yellow, red at equal steps of speed.
    static const Color stops[] = {{40, 60, 230, 255},
                                  {0, 190, 230, 255},
                                  {20, 180, 40, 255},
                                  {235, 200, 0, 255},
                                  {230, 30, 20, 255}};
    const int n = (int)(sizeof stops / sizeof stops[0]);
    // Places the speed on a scale from 0 to 4 across the five stops: 225 gives 2, plain green, and
    // 281.25 gives 2.5, halfway to yellow, which is (128, 190, 20).
    const float at = std::clamp(speed / level_picture_path_red_speed, 0.0f, 1.0f) * (float)(n - 1);
    // At full speed at is 4, but there is no stop after the last one. Holding i at 3 makes f equal
    // 1, which gives the last stop itself.
    const int i = std::min((int)at, n - 2);
    const float f = at - (float)i;
    const Color& a = stops[i];
    const Color& b = stops[i + 1];
    // The difference is taken in float, since v may be smaller than u.
    auto mix = [f](uint8_t u, uint8_t v) {
        return (uint8_t)lroundf((float)u + ((float)v - (float)u) * f);
    };
    return Color{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), 255};
}

} // namespace

const int64_t level_picture_max_pixels = (int64_t)8192 * 8192;

// Fills *out with the level at one pixel per world pixel; factor only serves the size check, and
// the caller scales afterwards. On failure the width and height are 0 and *error says why.
bool level_picture_draw(const Level* level, int factor, LevelPicture* out, std::string* error) {
    Bounds b;
    for (size_t i = 0; i < level->n_colliders; ++i) {
        for (size_t k = 0; k < level->colliders[i].n_vertices; ++k) {
            b.add(level->colliders[i].vertices[k].x, level->colliders[i].vertices[k].y);
        }
    }
    for (size_t i = 0; i < level->n_objectives; ++i) {
        const LevelObjective* o = &level->objectives[i];
        b.add(o->position.x, o->position.y);
        b.add(o->position.x + (float)o->default_sprite->meta.width,
              o->position.y + (float)o->default_sprite->meta.height);
    }
    // The goal and the spawn are always added, so the bounds are finite even for a level without
    // walls or objectives.
    b.add(level->goal.bbox.origin.x, level->goal.bbox.origin.y);
    b.add(level->goal.bbox.origin.x + (float)level->goal.bbox.width,
          level->goal.bbox.origin.y + (float)level->goal.bbox.height);
    // The jump sprite stands for the body's size, both here and for the frame around the spawn;
    // the tiles draw the idle sprite.
    const Sprite* body = &all_sprites[SPRITE_ID_PLAYER_JUMP];
    b.add(level->spawn_position.x, level->spawn_position.y);
    b.add(level->spawn_position.x + (float)body->meta.width,
          level->spawn_position.y + (float)body->meta.height);

    // Rounds outward, then adds the margin: edges at 10.5 and 99.2 give left = 10 - 16 = -6 and
    // width = 100 + 16 + 6 = 122.
    out->left = (int)floorf(b.left) - level_picture_margin;
    out->top = (int)floorf(b.top) - level_picture_margin;
    out->width = (int)ceilf(b.right) + level_picture_margin - out->left;
    out->height = (int)ceilf(b.bottom) + level_picture_margin - out->top;
    // The level is drawn whole at one pixel per world pixel before any scaling, and then
    // enlarged: both pictures must fit in the limit.
    const int64_t width = out->width;
    const int64_t height = out->height;
    // Factors below 1 mean a reduction and count as 1 here, because the whole picture must exist
    // before it can be made smaller.
    const int64_t enlarge = factor > 1 ? factor : 1;
    const std::string limit = " pixels, more than the " + std::to_string(level_picture_max_pixels) +
                              " (8192 x 8192) a picture of a level may have";
    if (width * height > level_picture_max_pixels) {
        *error = "the level spans " + std::to_string(width) + " x " + std::to_string(height) +
                 limit + " (at any scale: it is drawn whole first); no picture was made";
        out->width = 0;
        out->height = 0;
        return false;
    }
    // The factor counts twice, once for each side: 1000 x 800 fits at scale 1, but at 16 it
    // becomes 204,800,000 pixels, over the limit of 67,108,864. The 64-bit type holds such
    // products.
    if (width * height * enlarge * enlarge > level_picture_max_pixels) {
        *error = "enlarged " + std::to_string(enlarge) + " times the picture would be " +
                 std::to_string(width * enlarge) + " x " + std::to_string(height * enlarge) +
                 limit + "; no picture was made";
        out->width = 0;
        out->height = 0;
        return false;
    }
    out->rgb.assign((size_t)out->width * (size_t)out->height * 3, 255);

    // The game draws into its own buffer; the picture borrows one of its own for the tiles.
    static Color tile_buffer[BUFFER_WIDTH * SCREEN_HEIGHT];
    Color* const game_buffer = draw_buffer;
    // draw_buffer is a global that the game's drawing functions write to. There is no return
    // between here and the line that puts it back, and one added there would leave the game
    // drawing into the tile.
    draw_buffer = tile_buffer;
    // Steps by whole screens from the picture's corner, so the tiles meet without overlap, and the
    // last ones may hang over the right and bottom edges.
    for (int y = out->top; y < out->top + out->height; y += SCREEN_HEIGHT) {
        for (int x = out->left; x < out->left + out->width; x += SCREEN_WIDTH) {
            level_picture_tile(level, x, y, out);
        }
    }
    draw_buffer = game_buffer;

    // The spawn: a frame around the character's box.
    const int sx = (int)floorf(level->spawn_position.x) - out->left;
    const int sy = (int)floorf(level->spawn_position.y) - out->top;
    const int w = body->meta.width;
    const int h = body->meta.height;
    // The frame leaves two free pixels around the body: it lies at sx - 3 and sx + w + 2, while
    // the body covers sx to sx + w - 1. The margin of 16 keeps it inside the picture.
    for (int i = -3; i <= w + 2; ++i) {
        level_picture_put(out, sx + i, sy - 3, level_picture_spawn_mark);
        level_picture_put(out, sx + i, sy + h + 2, level_picture_spawn_mark);
    }
    for (int j = -3; j <= h + 2; ++j) {
        level_picture_put(out, sx - 3, sy + j, level_picture_spawn_mark);
        level_picture_put(out, sx + w + 2, sy + j, level_picture_spawn_mark);
    }
    return true;
}

// Joins each point to the one before it, so a path of fewer than two points draws nothing. Only
// left and top are subtracted, with no scale, so this belongs before level_picture_scale.
void level_picture_draw_path(LevelPicture* picture, const std::vector<LevelPathPoint>& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        const LevelPathPoint& a = path[i - 1];
        const LevelPathPoint& b = path[i];
        // A point that starts again has no link to the one before; a line there would show a
        // movement that did not happen. The point still begins the next segment.
        if (b.starts_again) {
            continue;
        }
        level_picture_line(
            picture, (double)(a.centre.x - (float)picture->left),
            (double)(a.centre.y - (float)picture->top), (double)(b.centre.x - (float)picture->left),
            (double)(b.centre.y - (float)picture->top), level_picture_speed_color(b.speed));
    }
}

// Enlargements come back positive and reductions negative: "4" gives 4, "1/4" gives -4. "1" and
// "1/1" both leave the size alone. *factor is not touched when the text is refused.
bool level_picture_parse_scale(const std::string& text, int* factor) {
    const bool reduce = text.rfind("1/", 0) == 0;
    const std::string digits = reduce ? text.substr(2) : text;
    // With one or two digits and nothing else, std::stoi cannot throw. "1/" leaves no digits and
    // is refused here, while "0" and "17" fail the range check below.
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int n = std::stoi(digits);
    if (n < 1 || n > 16) {
        return false;
    }
    *factor = reduce ? -n : n;
    return true;
}

void level_picture_scale(LevelPicture* picture, int factor) {
    if (factor == 1 || factor == -1 || factor == 0) {
        return;
    }
    // The copy carries left and top over unchanged, so after scaling they are still in world
    // pixels.
    LevelPicture scaled = *picture;
    if (factor > 1) {
        scaled.width = picture->width * factor;
        scaled.height = picture->height * factor;
        scaled.rgb.assign((size_t)scaled.width * (size_t)scaled.height * 3, 0);
        for (int y = 0; y < scaled.height; ++y) {
            for (int x = 0; x < scaled.width; ++x) {
                // Each source pixel becomes a block of factor x factor: at factor 3, columns 0 to
                // 2 all take source column 0.
                memcpy(&scaled.rgb[((size_t)y * (size_t)scaled.width + (size_t)x) * 3],
                       &picture->rgb[((size_t)(y / factor) * (size_t)picture->width +
                                      (size_t)(x / factor)) *
                                     3],
                       3);
            }
        }
    } else {
        const int n = -factor;
        // Rounds up so that a partial block at the edge keeps its own pixel: 10 columns at n = 4
        // give (10 + 3) / 4 = 3, the last made from columns 8 and 9.
        scaled.width = (picture->width + n - 1) / n;
        scaled.height = (picture->height + n - 1) / n;
        scaled.rgb.assign((size_t)scaled.width * (size_t)scaled.height * 3, 0);
        for (int y = 0; y < scaled.height; ++y) {
            for (int x = 0; x < scaled.width; ++x) {
                // The darkest pixel of the block (by its weighted sum), the first one on a tie.
                int best = INT32_MAX;
                const uint8_t* chosen = nullptr;
                for (int j = y * n; j < std::min((y + 1) * n, picture->height); ++j) {
                    for (int i = x * n; i < std::min((x + 1) * n, picture->width); ++i) {
                        const uint8_t* p =
                            &picture->rgb[((size_t)j * (size_t)picture->width + (size_t)i) * 3];
                        // Integer weights that add up to 1000, so the sum is at most 255,000. That
                        // is always below the starting value of best, and since each block holds
                        // at least one pixel, chosen is never null at the copy.
                        const int luma = 299 * p[0] + 587 * p[1] + 114 * p[2];
                        if (luma < best) {
                            best = luma;
                            chosen = p;
                        }
                    }
                }
                memcpy(&scaled.rgb[((size_t)y * (size_t)scaled.width + (size_t)x) * 3], chosen, 3);
            }
        }
    }
    *picture = scaled;
}

// Kept free of C++ objects: libpng reports errors by longjmp.
static bool level_picture_png_out(FILE* file, const LevelPicture* picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call below jumps back here, and the function then returns false. Both
    // pointers are set before setjmp and not changed after it, so they are still valid to destroy.
    // A null info skips setjmp.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)picture->width, (png_uint_32)picture->height, 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < picture->height; ++y) {
        // Rows are handed over straight from the picture: three bytes per pixel with no padding,
        // as the 8-bit RGB header declares.
        png_write_row(png, &picture->rgb[(size_t)y * (size_t)picture->width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Checks the target, begins the output, writes, then commits; each failure puts the path in front
// of its message.
bool level_picture_write_png(const LevelPicture& picture, const std::string& path,
                             const std::vector<std::string>& inputs, std::string* error) {
    ToolOutput output;
    if (!tool_output_allowed(path, inputs, error) || !tool_output_begin(&output, path, error)) {
        *error = path + ": " + *error;
        return false;
    }
    // Cleared so that a value left by an earlier call is not taken for the reason of this failure.
    // libpng can also fail without a system error, and EIO then stands in.
    errno = 0;
    if (!level_picture_png_out(output.out.file, &picture)) {
        // Saved before the output is abandoned, since the calls made there may change errno.
        const int failure = errno != 0 ? errno : EIO;
        tool_output_abandon(&output);
        *error = path + ": cannot write: " + strerror(failure);
        return false;
    }
    if (!tool_output_commit(&output, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Sets the size and the pixels but not left and top, which a PNG does not carry. *out is
// meaningful only when this returns true.
static bool level_picture_png_in(FILE* file, LevelPicture* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    // Checked before the pixels are allocated. Palette, grey and 16-bit pictures are refused,
    // because the code below counts on one byte for each of three channels.
    if (png_get_bit_depth(png, info) != 8 ||
        (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) || width > 65536 ||
        height > 65536) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Drops the alpha channel without blending, so RGB and RGBA files both give rows of width * 3
    // bytes, the size the buffer is made for.
    if (type == PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_strip_alpha(png);
    }
    // Makes the alpha removal take effect for the rows, so it comes after that request and before
    // the first row is read.
    png_read_update_info(png, info);
    out->width = (int)width;
    out->height = (int)height;
    out->rgb.assign((size_t)width * height * 3, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, &out->rgb[(size_t)y * width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool level_picture_read_png(const std::string& path, LevelPicture* out, std::string* error) {
    FILE* file = fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        *error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    const bool ok = level_picture_png_in(file, out);
    // Closed on success and failure alike, before the result is looked at. Any failure to decode
    // gets the same message, whether the data is damaged or the format is one not taken.
    fclose(file);
    if (!ok) {
        *error = path + ": not an 8-bit RGB PNG picture";
    }
    return ok;
}
