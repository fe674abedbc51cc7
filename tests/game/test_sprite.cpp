// Sprites: loading sprite files (and refusing broken ones) and drawing with clipping,
// mirroring and alpha.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "graphics/screen_buffer.h"
#include "graphics/sprite.h"
#include "test_util.h"

namespace {

// Tests sprite drawing and sprite loading separately. Drawing tests clear the screen to this
// white, draw bitmaps with known pixels and read draw_buffer back, so a pixel that is no longer
// white was painted. Loading tests build file contents byte by byte, write them to a scratch
// directory and load them. Tests of refused files start from a sprite that already holds a size
// and a pointer, which shows what a failed load resets and what it leaves.
const Color white = {255, 255, 255, 255};

// Rows are BUFFER_WIDTH pixels apart, so (51, 50) is at index 50 * BUFFER_WIDTH + 51. There is no
// range check: x and y must lie inside the buffer.
Color pixel_at(int x, int y) {
    return draw_buffer[(size_t)y * BUFFER_WIDTH + (size_t)x];
}

bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Counts against white, so the result means something only after a clear to white, and a pixel
// painted pure white would not be counted.
size_t changed_pixel_count() {
    size_t count = 0;
    for (size_t i = 0; i < (size_t)BUFFER_WIDTH * SCREEN_HEIGHT; ++i) {
        count += same_color(draw_buffer[i], white) ? 0 : 1;
    }
    return count;
}

// A w x h sprite whose opaque pixel (column c, row r) is (c, r, 7, 255), so a screen pixel
// tells which bitmap pixel landed on it.
struct CodedSprite {
    // Owns the memory that sprite.bitmap points into, so this object must outlive any draw of its
    // sprite. A copy's sprite would still point at the pixels of the object it was copied from.
    std::vector<Color> pixels;
    Sprite sprite = {};

    CodedSprite(int w, int h) : pixels((size_t)w * (size_t)h) {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                // In a sprite 10 wide, column 3 of row 2 is element 23 and holds (3, 2, 7, 255).
                // The casts keep 8 bits, so the codes stay unique only up to 256 columns and rows.
                pixels[(size_t)r * (size_t)w + (size_t)c] = {(u8_t)c, (u8_t)r, 7, 255};
            }
        }
        sprite.meta = {w, h};
        sprite.bitmap = pixels.data();
    }
};

// draw_buffer is shared by all tests, so each one starts from a fresh white screen, whatever ran
// before it.
class SpriteDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen_buffer_init();
        screen_buffer_clear(&white);
    }
};

// ------------------------------------------------------------------ drawing

struct DrawCase {
    const char* name;
    int w, h; // sprite size
    int x, y; // where it is drawn
    bool_t flip_x, flip_y;
    int left, top, right, bottom; // painted screen area, inclusive; left > right for none
    // With a flip on an axis, the first index is the larger one, since the bitmap is then read
    // backwards along that axis.
    int first_c, first_r;         // bitmap pixel shown at (left, top)
    int last_c, last_r;           // bitmap pixel shown at (right, bottom)
};

// Take the mirrored top-left case: a 10 x 10 sprite at -5 loses five columns, so screen column 0
// is the sixth one drawn and shows bitmap column 9 - 5 = 4, while screen column 4 shows 9 - 9 = 0.
// Rows are not flipped there and run from 5 to 9. Cases that paint nothing use 1, 1, 0, 0 as their
// area, which makes left greater than right. In the last case x + 10 would pass INT_MAX, so
// clipping must not depend on that sum.
const DrawCase draw_cases[] = {
    {"inside the screen", 10, 10, 50, 60, 0, 0, 50, 60, 59, 69, 0, 0, 9, 9},
    {"cut at the top-left corner", 10, 10, -5, -5, 0, 0, 0, 0, 4, 4, 5, 5, 9, 9},
    {"cut at the top-left corner, mirrored", 10, 10, -5, -5, 1, 0, 0, 0, 4, 4, 4, 5, 0, 9},
    {"cut at the top-left corner, upside down", 10, 10, -5, -5, 0, 1, 0, 0, 4, 4, 5, 4, 9, 0},
    {"cut at the left edge", 10, 10, -8, 50, 0, 0, 0, 50, 1, 59, 8, 0, 9, 9},
    {"cut at the left edge, mirrored", 10, 10, -8, 50, 1, 0, 0, 50, 1, 59, 1, 0, 0, 9},
    {"cut at the right edge", 10, 10, 478, 100, 0, 0, 478, 100, 479, 109, 0, 0, 1, 9},
    {"cut at the right edge, mirrored", 10, 10, 478, 100, 1, 0, 478, 100, 479, 109, 9, 0, 8, 9},
    {"cut at the top edge", 10, 10, 100, -3, 0, 0, 100, 0, 109, 6, 0, 3, 9, 9},
    {"cut at the top edge, upside down", 10, 10, 100, -3, 0, 1, 100, 0, 109, 6, 0, 6, 9, 0},
    {"cut at the bottom edge", 10, 10, 100, 265, 0, 0, 100, 265, 109, 271, 0, 0, 9, 6},
    {"cut at the bottom edge, upside down", 10, 10, 100, 265, 0, 1, 100, 265, 109, 271, 0, 9, 9, 3},
    {"cut at the bottom-right corner, both flips", 10, 10, 475, 268, 1, 1, 475, 268, 479, 271, 9, 9,
     5, 6},
    {"height 3 upside down at the top", 4, 3, 0, 0, 0, 1, 0, 0, 3, 2, 0, 2, 3, 0},
    {"at row 272", 10, 10, 100, 272, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {"below the screen", 10, 10, 100, 400, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {"entirely left", 10, 10, -10, 100, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {"entirely right", 10, 10, 480, 100, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {"entirely above", 10, 10, 100, -10, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {"far off, where x + width would overflow", 10, 10, INT_MAX - 3, 100, 0, 0, 1, 1, 0, 0, 0, 0, 0,
     0},
};

TEST_F(SpriteDrawTest, ClipsAndMirrorsAtEveryEdge) {
    for (const DrawCase& c : draw_cases) {
        // Wipes what the previous case painted, which would otherwise count as paint outside this
        // case's area.
        screen_buffer_clear(&white);
        CodedSprite coded(c.w, c.h);
        sprite_draw(&coded.sprite, c.x, c.y, 1.0f, c.flip_x, c.flip_y);

        const bool none = c.left > c.right;
        // The left-edge case covers columns 0 to 1 and rows 50 to 59, so 2 * 10 = 20 pixels are
        // expected.
        const size_t area =
            none ? 0 : (size_t)(c.right - c.left + 1) * (size_t)(c.bottom - c.top + 1);
        size_t inside = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            // Scans the full buffer width and not just up to column 479, the last one a case
            // expects painted, so that drawing past the right edge is noticed too.
            for (int x = 0; x < BUFFER_WIDTH; ++x) {
                const bool in_area =
                    !none && c.left <= x && x <= c.right && c.top <= y && y <= c.bottom;
                const Color got = pixel_at(x, y);
                if (in_area) {
                    // CodedSprite gives every pixel blue 7 while the white background has 255, so
                    // blue alone tells painted from unpainted.
                    inside += got.blue == 7 ? 1 : 0;
                } else if (!same_color(got, white)) {
                    ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y
                                  << ") outside the expected area was painted " << describe(got);
                    // Ends the outer loop as well, since break leaves only the inner one; a bad
                    // case then reports one stray pixel, not thousands. The count in inside may be
                    // incomplete after this, so the area check below can fail along with it.
                    y = SCREEN_HEIGHT;
                    break;
                }
            }
        }
        EXPECT_EQ(inside, area) << c.name << ": expected the whole area " << c.left << ".."
                                << c.right << " x " << c.top << ".." << c.bottom << " painted";
        // Without a painted area there is no corner that could show a bitmap pixel.
        if (none) {
            continue;
        }
        // Two opposite corners fix both the clipping offset and the reading direction on each
        // axis. They say nothing about the order of the columns between them, which
        // MirroredColumnsRunBackwards checks.
        const Color first = pixel_at(c.left, c.top);
        const Color last = pixel_at(c.right, c.bottom);
        EXPECT_TRUE(first.red == c.first_c && first.green == c.first_r)
            << c.name << ": screen (" << c.left << ", " << c.top << ") expected bitmap ("
            << c.first_c << ", " << c.first_r << "), got (" << (int)first.red << ", "
            << (int)first.green << ")";
        EXPECT_TRUE(last.red == c.last_c && last.green == c.last_r)
            << c.name << ": screen (" << c.right << ", " << c.bottom << ") expected bitmap ("
            << c.last_c << ", " << c.last_r << "), got (" << (int)last.red << ", "
            << (int)last.green << ")";
    }
}

TEST_F(SpriteDrawTest, MirroredColumnsRunBackwards) {
    // Clipped at the left and mirrored: screen column 0 shows bitmap column 4, column 4
    // bitmap column 0, and every column between in turn.
    CodedSprite coded(10, 10);
    sprite_draw(&coded.sprite, -5, -5, 1.0f, 1, 0);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(pixel_at(x, 0).red, 4 - x) << "screen column " << x;
    }
}

TEST_F(SpriteDrawTest, AlphaFactorScalesAlphaByTruncation) {
    Color pixels[2] = {{0, 0, 0, 255}, {200, 40, 10, 255}};
    Sprite sprite = {{2, 1}, pixels};

    // 255 x 0.5 = 127.5 paints with alpha 127, not 128.
    const Color alpha_127 = {0, 0, 0, 127};
    const Color alpha_128 = {0, 0, 0, 128};
    sprite_draw(&sprite, 10, 10, 0.5f, 0, 0);
    // The reference pixels go through the screen's own paint call onto the same white, at (10, 20)
    // and (10, 30), so the test need not repeat the blending formula.
    screen_buffer_paint(20 * BUFFER_WIDTH + 10, &alpha_127);
    screen_buffer_paint(30 * BUFFER_WIDTH + 10, &alpha_128);
    // If alpha 127 and 128 gave the same colour here, the comparison below could not tell
    // truncation from rounding.
    ASSERT_FALSE(same_color(pixel_at(10, 20), pixel_at(10, 30)));
    EXPECT_TRUE(same_color(pixel_at(10, 10), pixel_at(10, 20)))
        << "expected alpha 127: " << describe(pixel_at(10, 20)) << ", got "
        << describe(pixel_at(10, 10));

    // 1.0 replaces the screen pixel exactly.
    sprite_draw(&sprite, 50, 50, 1.0f, 0, 0);
    // Looks at the second pixel because its three colour channels all differ, so swapped channels
    // would show.
    EXPECT_TRUE(same_color(pixel_at(51, 50), pixels[1]))
        << "expected " << describe(pixels[1]) << ", got " << describe(pixel_at(51, 50));

    // 0 leaves the screen as it was.
    sprite_draw(&sprite, 100, 100, 0.0f, 0, 0);
    // The bitmap pixel here is opaque black, so any trace of it would darken the white.
    EXPECT_TRUE(same_color(pixel_at(100, 100), white));

    // Drawing leaves the bitmap alone.
    EXPECT_EQ(pixels[0].alpha, 255);
    EXPECT_EQ(pixels[1].alpha, 255);
}

TEST_F(SpriteDrawTest, TransparentPixelsLeaveTheScreenAlone) {
    // Each pixel has a visible colour with alpha 0, so a draw that ignored alpha would leave marks
    // on the violet.
    Color pixels[4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {9, 9, 9, 0}};
    Sprite sprite = {{2, 2}, pixels};
    const Color violet = {11, 1, 25, 255};
    screen_buffer_clear(&violet);
    sprite_draw(&sprite, 3, 3, 1.0f, 0, 0);
    for (int y = 3; y < 5; ++y) {
        for (int x = 3; x < 5; ++x) {
            EXPECT_TRUE(same_color(pixel_at(x, y), violet))
                << "pixel (" << x << ", " << y << "): expected " << describe(violet) << ", got "
                << describe(pixel_at(x, y));
        }
    }
}

TEST_F(SpriteDrawTest, EmptySpriteDrawsNothing) {
    Sprite empty = {};
    sprite_draw(&empty, 0, 0, 1.0f, 0, 0);
    // Repeats the draw with both flips, where a last column or row taken as size minus one would
    // be -1.
    sprite_draw(&empty, 100, 100, 1.0f, 1, 1);
    EXPECT_EQ(changed_pixel_count(), 0u);
}

// ------------------------------------------------------------------ loading

std::string files_dir() {
    const std::string dir = std::string(ZELTO_BINARY_DIR) + "/test_sprite_files";
    // The result is ignored because the directory usually exists already from an earlier call.
    // Only one level is created, so the parent must exist; if the directory can't be made,
    // write_file reports that its file won't open.
    mkdir(dir.c_str(), 0777);
    return dir;
}

std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = files_dir() + "/" + name;
    // Mode "wb" empties an existing file, so tests can reuse one name in a loop without bytes left
    // over from a longer file.
    FILE* file = fopen(path.c_str(), "wb");
    // EXPECT and not ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value. After a failure the path is still returned and the test goes on.
    EXPECT_NE(file, nullptr) << "cannot write " << path;
    if (file != nullptr) {
        if (!bytes.empty()) {
            fwrite(bytes.data(), 1, bytes.size(), file);
        }
        fclose(file);
    }
    return path;
}

void put_int32(std::vector<uint8_t>* bytes, int32_t value) {
    // Bytes go out lowest first: 300 becomes 44, 1, 0, 0. Shifting the unsigned form keeps
    // negative sizes well defined, and -1 becomes four bytes of 255.
    const uint32_t bits = (uint32_t)value;
    for (int i = 0; i < 4; ++i) {
        bytes->push_back((uint8_t)(bits >> (8 * i)));
    }
}

// A header followed by n_pixel_bytes bytes of pixels (0, 1, 2, ...).
std::vector<uint8_t> sprite_bytes(int32_t w, int32_t h, size_t n_pixel_bytes) {
    // The pixel byte count is independent of w and h, which lets callers build files whose header
    // promises more than they hold.
    std::vector<uint8_t> bytes;
    put_int32(&bytes, w);
    put_int32(&bytes, h);
    for (size_t i = 0; i < n_pixel_bytes; ++i) {
        // Values wrap after 255, so pixel i has red 4 * i and alpha 4 * i + 3, both modulo 256.
        bytes.push_back((uint8_t)i);
    }
    return bytes;
}

// Static storage that must not reach free: a sprite still pointing here must not be passed to
// release.
Color sentinel_pixels[1] = {{1, 2, 3, 4}};

// The game never releases a sprite; the tests do, so that leak checks stay meaningful.
void release(Sprite* sprite) {
    free(sprite->bitmap);
    // Makes a second release harmless, since free accepts null.
    sprite->bitmap = nullptr;
}

// A sprite that already holds something, to see what a failed load leaves behind.
Sprite used_sprite() {
    // The size says 5 x 5 but only one pixel stands behind the pointer, so such a sprite must not
    // be drawn until a load has reset its size.
    return {{5, 5}, sentinel_pixels};
}

TEST(SpriteLoad, TwoPixelFileLoadsLeftPixelFirst) {
    // The first eight bytes are width 2 and height 1, lowest byte first; then come two pixels of
    // four bytes in red, green, blue, alpha order.
    const std::vector<uint8_t> bytes = {2, 0, 0, 0, 1, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80};
    const std::string path = write_file("two_pixels.sprite", bytes);
    Sprite sprite = {};
    ASSERT_TRUE(sprite_load(&sprite, path.c_str()));
    EXPECT_EQ(sprite.meta.width, 2);
    EXPECT_EQ(sprite.meta.height, 1);
    ASSERT_NE(sprite.bitmap, nullptr);
    const Color left = {10, 20, 30, 40};
    const Color right = {50, 60, 70, 80};
    EXPECT_TRUE(same_color(sprite.bitmap[0], left)) << "got " << describe(sprite.bitmap[0]);
    EXPECT_TRUE(same_color(sprite.bitmap[1], right)) << "got " << describe(sprite.bitmap[1]);
    release(&sprite);
}

TEST(SpriteLoad, BytesAfterTheLastPixelAreIgnored) {
    std::vector<uint8_t> bytes = sprite_bytes(3, 2, 3 * 2 * 4);
    const std::vector<uint8_t> extra = {0xde, 0xad, 0xbe, 0xef, 0x01};
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    const std::string path = write_file("trailing.sprite", bytes);
    Sprite sprite = {};
    ASSERT_TRUE(sprite_load(&sprite, path.c_str()));
    EXPECT_EQ(sprite.meta.width, 3);
    EXPECT_EQ(sprite.meta.height, 2);
    // Pixel 5 is the last of the six and takes bytes 20 to 23, so alpha 23 shows that the extra
    // bytes did not shift or replace it.
    EXPECT_EQ(sprite.bitmap[5].alpha, 23);
    release(&sprite);
}

TEST(SpriteLoad, LargeSpriteLoadsWhole) {
    // Larger than one read step of the loader, so the bitmap has to grow while it is read.
    const int32_t w = 300;
    const int32_t h = 200;
    const std::string path = write_file("large.sprite", sprite_bytes(w, h, (size_t)w * h * 4));
    Sprite sprite = {};
    ASSERT_TRUE(sprite_load(&sprite, path.c_str()));
    EXPECT_EQ(sprite.meta.width, w);
    EXPECT_EQ(sprite.meta.height, h);
    // The last index is 59999. Its red is 239996 modulo 256 = 124 and its alpha 127, so a bitmap
    // that was cut short or misplaced while growing would most likely differ here.
    const size_t last = (size_t)w * h - 1;
    EXPECT_EQ(sprite.bitmap[last].red, (uint8_t)(last * 4));
    EXPECT_EQ(sprite.bitmap[last].alpha, (uint8_t)(last * 4 + 3));
    release(&sprite);
}

TEST(SpriteLoad, EmptySpriteFileLoads) {
    const std::string path = write_file("empty_size.sprite", sprite_bytes(0, 0, 0));
    // Starts at 5 x 5 so that the zeros below must come from the load. A refused file also ends at
    // 0 x 0, so the return value is what tells the two apart.
    Sprite sprite = used_sprite();
    EXPECT_TRUE(sprite_load(&sprite, path.c_str()));
    EXPECT_EQ(sprite.meta.width, 0);
    EXPECT_EQ(sprite.meta.height, 0);
}

TEST(SpriteLoad, MissingFileLeavesSpriteEmptyAndDrawsNothing) {
    // This test does not use the SpriteDrawTest fixture, so it has to prepare the screen itself
    // before drawing.
    screen_buffer_init();
    screen_buffer_clear(&white);
    Sprite sprite = used_sprite();
    EXPECT_FALSE(sprite_load(&sprite, (files_dir() + "/no_such.sprite").c_str()));
    EXPECT_EQ(sprite.meta.width, 0);
    EXPECT_EQ(sprite.meta.height, 0);
    EXPECT_EQ(sprite.bitmap, sentinel_pixels) << "the bitmap pointer is left as it was";

    // Covers the top-left corner, a clipped position, the middle and the last visible pixel. With
    // the old 5 x 5 size still in place, these draws would leave marks.
    const int positions[][2] = {{0, 0}, {-3, -3}, {240, 136}, {479, 271}};
    for (const auto& p : positions) {
        sprite_draw(&sprite, p[0], p[1], 1.0f, 0, 0);
    }
    EXPECT_EQ(changed_pixel_count(), 0u);
}

struct BrokenFile {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<BrokenFile> broken_files() {
    // Each entry aims at one check. The two 4097 files carry all their pixel bytes, so only the
    // size limit can refuse them. 2 x 2 needs 16 bytes: 12 leave out a whole pixel and 15 just the
    // last alpha. 65536 x 65536 x 4 is 2 to the power 34, which is 0 in 32 bits, so a wrapped
    // count would make 64 bytes look like enough.
    return {
        {"empty file", {}},
        {"header cut short", {2, 0, 0, 0, 1, 0, 0}},
        {"negative width", sprite_bytes(-1, 1, 64)},
        {"negative height", sprite_bytes(1, -1, 64)},
        {"most negative width", sprite_bytes(INT32_MIN, 1, 64)},
        {"pixels missing", sprite_bytes(2, 2, 3 * 4)},
        {"last pixel cut short", sprite_bytes(2, 2, 4 * 4 - 1)},
        {"header only", sprite_bytes(16, 24, 0)},
        {"width above 4096", sprite_bytes(4097, 1, 4097 * 4)},
        {"height above 4096", sprite_bytes(1, 4097, 4097 * 4)},
        {"4096 x 4096 announced, ten pixels held", sprite_bytes(4096, 4096, 40)},
        {"size whose byte count wraps 32 bits", sprite_bytes(65536, 65536, 64)},
        {"largest size", sprite_bytes(INT32_MAX, INT32_MAX, 64)},
    };
}

TEST(SpriteLoad, BrokenFilesAreRefused) {
    for (const BrokenFile& broken : broken_files()) {
        const std::string path = write_file("broken.sprite", broken.bytes);
        Sprite sprite = used_sprite();
        EXPECT_FALSE(sprite_load(&sprite, path.c_str())) << broken.name << ": expected refused";
        EXPECT_EQ(sprite.meta.width, 0) << broken.name;
        EXPECT_EQ(sprite.meta.height, 0) << broken.name;
        // Since a failed load keeps the old pointer, the zero size is what marks the sprite as
        // empty; callers can't test for a null bitmap.
        EXPECT_EQ(sprite.bitmap, sentinel_pixels) << broken.name << ": bitmap pointer changed";
    }
}

TEST(SpriteLoad, DirectoryIsRefused) {
    Sprite sprite = used_sprite();
    // On Linux, fopen can open a directory for reading and only the read then fails, so checking
    // the open alone would not be enough.
    EXPECT_FALSE(sprite_load(&sprite, files_dir().c_str()));
    EXPECT_EQ(sprite.meta.width, 0);
    EXPECT_EQ(sprite.bitmap, sentinel_pixels);
}

TEST(SpriteLoad, EveryStrictPrefixOfAValidFileIsRefused) {
    const std::vector<uint8_t> valid = sprite_bytes(3, 2, 3 * 2 * 4);
    // The valid file has 8 + 24 = 32 bytes. Lengths 0 to 7 cut the header and 8 to 31 cut the
    // pixels, so every possible end of file is tried.
    for (size_t length = 0; length < valid.size(); ++length) {
        const std::vector<uint8_t> prefix(valid.begin(), valid.begin() + (long)length);
        const std::string path = write_file("prefix.sprite", prefix);
        Sprite sprite = used_sprite();
        EXPECT_FALSE(sprite_load(&sprite, path.c_str()))
            << "the first " << length << " of " << valid.size() << " bytes loaded";
        EXPECT_EQ(sprite.meta.width, 0) << length << " bytes";
        EXPECT_EQ(sprite.bitmap, sentinel_pixels) << length << " bytes";
    }
    // The same bytes at full length must load, which shows that the prefixes were refused for
    // being short and not for their content.
    const std::string path = write_file("prefix.sprite", valid);
    Sprite sprite = {};
    EXPECT_TRUE(sprite_load(&sprite, path.c_str())) << "the whole file must load";
    release(&sprite);
}

} // namespace
