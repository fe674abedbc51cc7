// The headless console: its virtual clock, the display's buffer switching at the blank, and
// the hash of a shown frame.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "platform/common/frame_hash.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/kernel.h"

namespace {

// Each wait is expected to add exactly 16667 to the clock modulo 2^32, while reading it adds
// nothing. The reads are therefore compared with exact values and no tolerance.
TEST(HeadlessClock, AdvancesOneBlankPeriodPerWaitAndWraps) {
    struct Case {
        uint32_t start;
        uint32_t after_one;
        uint32_t after_two;
    };
    // The expected values are the start plus 16667 and plus 33334, reduced to 32 bits. In the
    // third case 4294967195 + 16667 = 4294983862, and taking off 4294967296 leaves 16566.
    const Case cases[] = {
        {0, 16667, 33334},
        {1000, 17667, 34334},
        {0xFFFFFFFFu - 100u, 16566, 33233}, // wraps within the first blank
        {0xFFFFFFFFu - 16666u, 0, 16667},   // lands on 0 exactly
    };
    for (const Case& c : cases) {
        // Setting the clock for each case keeps the rows independent of one another and of the
        // waits made by other tests in the same process.
        host_clock_set(c.start);
        EXPECT_EQ(sceKernelLibcClock(), c.start) << "start " << c.start;
        EXPECT_EQ(sceKernelLibcClock(), c.start) << "start " << c.start << ": reads do not move it";
        sceDisplayWaitVblankStart();
        EXPECT_EQ(sceKernelLibcClock(), c.after_one) << "start " << c.start << ", one blank";
        sceDisplayWaitVblankStart();
        EXPECT_EQ(sceKernelLibcClock(), c.after_two) << "start " << c.start << ", two blanks";
        // The game's own delta across the wrap, by unsigned subtraction.
        EXPECT_EQ(c.after_two - c.after_one, 16667u) << "start " << c.start;
    }
}

TEST(HeadlessDisplay, ImmediateShowsAtOnceNextFrameAtTheBlank) {
    // The buffers are static because the display still holds their addresses after the test
    // returns, and because 512 * 272 pixels of 4 bytes come to 557056 bytes each, a lot for a
    // stack.
    static uint32_t first[512 * 272];
    static uint32_t second[512 * 272];
    ASSERT_EQ(sceDisplaySetMode(0, 480, 272), 0);
    ASSERT_EQ(sceDisplaySetFrameBuf(first, 512, PSP_DISPLAY_PIXEL_FORMAT_8888,
                                    PSP_DISPLAY_SETBUF_IMMEDIATE),
              0);
    EXPECT_EQ(host_displayed_buffer(), first);
    // The count is taken as a base and only differences are checked, since waits in tests that ran
    // earlier may already have advanced it.
    const uint32_t frame = host_frame_number();

    ASSERT_EQ(sceDisplaySetFrameBuf(second, 512, PSP_DISPLAY_PIXEL_FORMAT_8888,
                                    PSP_DISPLAY_SETBUF_NEXTFRAME),
              0);
    EXPECT_EQ(host_displayed_buffer(), first) << "not before the blank";
    sceDisplayWaitVblankStart();
    EXPECT_EQ(host_displayed_buffer(), second) << "from the blank on";
    EXPECT_EQ(host_frame_number(), frame + 1);
    sceDisplayWaitVblankStart();
    EXPECT_EQ(host_displayed_buffer(), second) << "and stays until set again";
    EXPECT_EQ(host_frame_number(), frame + 2);
}

// Each row spoils one argument of a call that is otherwise accepted, so a refusal can be put down
// to that argument alone. The valid call before the table gives a known buffer that must survive
// all the refusals.
TEST(HeadlessDisplay, BadSettingsAreRefusedAndChangeNothing) {
    static uint32_t shown[512 * 272];
    static uint32_t other[512 * 272];
    ASSERT_EQ(sceDisplaySetFrameBuf(shown, 512, PSP_DISPLAY_PIXEL_FORMAT_8888,
                                    PSP_DISPLAY_SETBUF_IMMEDIATE),
              0);
    struct Case {
        void* buffer;
        int width;
        int format;
        int sync;
    };
    const Case cases[] = {
        {nullptr, 512, PSP_DISPLAY_PIXEL_FORMAT_8888, PSP_DISPLAY_SETBUF_IMMEDIATE},
        {other, 479, PSP_DISPLAY_PIXEL_FORMAT_8888, PSP_DISPLAY_SETBUF_IMMEDIATE},
        {other, 512, 0, PSP_DISPLAY_SETBUF_IMMEDIATE},
        {other, 512, PSP_DISPLAY_PIXEL_FORMAT_8888, 2},
    };
    for (const Case& c : cases) {
        EXPECT_LT(sceDisplaySetFrameBuf(c.buffer, c.width, c.format, c.sync), 0)
            << "width " << c.width << " format " << c.format << " sync " << c.sync;
        // The wait comes before the check so that a refused buffer which had still been queued for
        // the next blank would show up here.
        sceDisplayWaitVblankStart();
        EXPECT_EQ(host_displayed_buffer(), shown);
    }
    // Both calls differ in one argument from the mode (0, 480, 272), which the test above expects
    // to be accepted.
    EXPECT_LT(sceDisplaySetMode(1, 480, 272), 0);
    EXPECT_LT(sceDisplaySetMode(0, 512, 272), 0);
}

// The other hash tests in this file compare the functions only with one another, so these
// constants are what ties the two kinds to their algorithms.
TEST(FrameHash, IsFnv1a64OrXxh3) {
    // The published FNV-1a 64 values of "" and "a", and XXH3-64's of "".
    EXPECT_EQ(frame_hash_bytes(FRAME_HASH_FNV1A, "", 0), 0xcbf29ce484222325ull);
    // The length of 1 leaves out the literal's terminating zero, which would otherwise be hashed
    // as a second byte.
    EXPECT_EQ(frame_hash_bytes(FRAME_HASH_FNV1A, "a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(frame_hash_bytes(FRAME_HASH_XXH3, "", 0), 0x2d06800538d394c2ull);
}

TEST(FrameHash, CarriedAcrossPiecesIsTheHashOfTheWhole) {
    // XXH3 changes its inner steps at 16, 128 and 240 bytes and works in stripes of 64 and
    // blocks of 1024: pieces that cross each of those.
    std::vector<unsigned char> bytes(5000);
    // The factor 131 is odd, so the byte pattern repeats only every 256 positions, starting 7,
    // 138, 13. Pieces added in the wrong order or from a wrong offset would then normally change
    // the hash.
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = (unsigned char)(i * 131u + 7u);
    }
    // The numbers are offsets from the start of the data, not piece lengths. With 200 bytes, {15,
    // 16, 17} gives pieces of 15, 1, 1 and 183 bytes; the empty list adds everything at once.
    const std::vector<std::vector<size_t>> cuts = {
        {}, {1}, {15, 16, 17}, {127, 240, 241}, {63, 64, 1023, 1024, 1025}, {4999}};
    for (const FrameHashKind kind : {FRAME_HASH_FNV1A, FRAME_HASH_XXH3}) {
        for (const size_t size : {(size_t)0, (size_t)16, (size_t)200, (size_t)240, bytes.size()}) {
            const uint64_t whole = frame_hash_bytes(kind, bytes.data(), size);
            for (const std::vector<size_t>& at : cuts) {
                FrameHasher hasher = {};
                frame_hasher_init(&hasher, kind);
                size_t from = 0;
                for (const size_t cut : at) {
                    // A cut beyond the size is skipped to stay inside the data, and a cut not
                    // above the last one is skipped so that the unsigned difference can't wrap.
                    if (cut > from && cut <= size) {
                        frame_hasher_add(&hasher, bytes.data() + from, cut - from);
                        from = cut;
                    }
                }
                // This last piece may be empty: 16 bytes cut at 15 and 16 leave nothing over, and
                // a size of 0 reaches here with no piece added. Adding zero bytes must leave the
                // hash unchanged.
                frame_hasher_add(&hasher, bytes.data() + from, size - from);
                EXPECT_EQ(frame_hasher_value(&hasher), whole)
                    << "kind " << kind << ", " << size << " bytes cut in " << at.size() + 1;
                // A mismatch above is an EXPECT, which lets the loop go on, so every hasher that
                // was set up is also released.
                frame_hasher_free(&hasher);
            }
        }
    }
}

TEST(FrameHash, CoversTheVisiblePictureOnly) {
    for (const FrameHashKind kind : {FRAME_HASH_FNV1A, FRAME_HASH_XXH3}) {
        SCOPED_TRACE(kind == FRAME_HASH_FNV1A ? "FNV-1a" : "XXH3");
        std::vector<uint32_t> picture(512 * 272, 0xFFFFFFFFu);
        const uint64_t white = frame_hash_picture(kind, picture.data(), 512);

        // The same picture with rows 480 pixels apart hashes the same: only what is shown counts.
        std::vector<uint32_t> packed(480 * 272, 0xFFFFFFFFu);
        EXPECT_EQ(frame_hash_picture(kind, packed.data(), 480), white);
        // Comparing with 480 * 272 * 4 plain bytes shows that neither the dimensions nor any row
        // separator goes into the hash.
        std::vector<unsigned char> bytes(480 * 272 * 4, 0xFF);
        EXPECT_EQ(frame_hash_bytes(kind, bytes.data(), bytes.size()), white);

        // Column 500 lies in the 32 pixels of padding between the visible width of 480 and the row
        // length of 512.
        picture[100 * 512 + 500] = 0; // a hidden column
        EXPECT_EQ(frame_hash_picture(kind, picture.data(), 512), white);
        picture[271 * 512 + 479] = 0xFFFFFFFEu; // the last visible pixel's red
        EXPECT_NE(frame_hash_picture(kind, picture.data(), 512), white);
        // This overwrites the pixel changed just before, so red is back at 0xFF and the alpha
        // alone differs from white.
        picture[271 * 512 + 479] = 0x7FFFFFFFu; // its alpha
        EXPECT_NE(frame_hash_picture(kind, picture.data(), 512), white);

        std::vector<uint32_t> black(512 * 272, 0);
        EXPECT_EQ(frame_hash_picture(kind, nullptr, 0), frame_hash_picture(kind, black.data(), 512))
            << "nothing shown hashes as a zero picture";
    }
}

TEST(FrameHash, APictureIsItsVisibleBytesRowByRowInOrder) {
    // Every byte different, so that a row or a pixel out of place changes the hash.
    std::vector<uint32_t> picture(512 * 272);
    std::vector<unsigned char> visible;
    for (int y = 0; y < 272; ++y) {
        for (int x = 0; x < 512; ++x) {
            // Multiplying by an odd constant modulo 2^32 maps different indexes to different
            // values, so no two pixels of the picture are equal.
            const uint32_t pixel = (uint32_t)(y * 512 + x) * 2654435761u;
            picture[(size_t)y * 512 + (size_t)x] = pixel;
            if (x < 480) {
                // The bytes are taken in the order they have in memory, so the expected hash
                // follows the host's own byte order.
                const unsigned char* b = reinterpret_cast<const unsigned char*>(&pixel);
                visible.insert(visible.end(), b, b + 4);
            }
        }
    }
    for (const FrameHashKind kind : {FRAME_HASH_FNV1A, FRAME_HASH_XXH3}) {
        EXPECT_EQ(frame_hash_picture(kind, picture.data(), 512),
                  frame_hash_bytes(kind, visible.data(), visible.size()))
            << "kind " << kind;
    }
}

} // namespace
