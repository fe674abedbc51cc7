// zelto-sprite: every kind of PNG packs to the right RGBA, unpack and pack round-trip exactly,
// errors name the file and leave nothing behind; and the game's 25 packed sprites are sound.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <math.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/sprite.h"

// Runs the built zelto-sprite program as a child process and judges it by its exit status, its
// printed text and the files it leaves. The PNG and sprite inputs for those runs are assembled
// here byte by byte, so each expected result can be worked out by hand. Tables of cases feed
// shared loops, which write the input, call run_tool and compare. The last tests load the game's
// sprites once through sprite_load into a fixture's static maps and check size, alpha and colour.
// The environment declared here is passed on to the child process.
extern char** environ;

namespace {

typedef std::vector<uint8_t> Bytes;

const std::string tool = std::string(ZELTO_BINARY_DIR) + "/zelto-sprite";

// Creates the folder on every call and ignores the result of mkdir, because the folder usually
// exists already. Only the last level is made, so the build folder itself must exist.
std::string work_dir() {
    const std::string dir = std::string(ZELTO_BINARY_DIR) + "/test_sprite_tool_files";
    mkdir(dir.c_str(), 0777);
    return dir;
}

std::string in_work_dir(const std::string& name) {
    return work_dir() + "/" + name;
}

// Replaces whatever the file held. The stream closes when the function returns, so the tool
// started afterwards sees the complete contents.
void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// Returns false only when the file cannot be opened, and then leaves *bytes as it was. On success
// the old contents of *bytes are replaced, which lets run_tool use one buffer for both captured
// streams.
bool read_bytes(const std::string& path, Bytes* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Gives the names in a folder without the two dot entries, or an empty set if the folder cannot be
// opened. A set compares equal whatever order readdir returns, so two snapshots can be compared
// directly.
std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    DIR* const listing = opendir(dir.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    closedir(listing);
    return names;
}

struct ToolRun {
    // The exit code, or -1 if the tool could not be started or did not exit normally, for example
    // when a signal ended it. No case expects -1, so a crash fails the status check.
    int status;
    std::string out;
    std::string err;
};

// Runs the tool without a shell, capturing what it prints.
ToolRun run_tool(const std::vector<std::string>& args) {
    // Per process: ctest runs the cases of this file side by side.
    const std::string stem = in_work_dir(".run." + std::to_string(getpid()));
    const std::string out_path = stem + ".out";
    const std::string err_path = stem + ".err";
    // By convention argv[0] is the program itself, so the arguments follow it. The strings are
    // copied because argv needs writable char pointers.
    std::vector<std::string> words = {tool};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, so words must not change or go out of scope
    // before posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The argument array must end with a null pointer; that is how its length is known.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened onto files in the child only, so the test's own output is
    // untouched. Files also avoid the deadlock that a full pipe could cause while the parent sits
    // in waitpid.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    ToolRun run = {-1, "", ""};
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    Bytes bytes;
    if (read_bytes(out_path, &bytes)) {
        run.out.assign(bytes.begin(), bytes.end());
    }
    if (read_bytes(err_path, &bytes)) {
        run.err.assign(bytes.begin(), bytes.end());
    }
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
}

// ------------------------------------------------------------------ a small PNG writer
// Uncompressed ("stored") deflate blocks need no compressor, so any PNG layout can be made.

uint32_t crc32_of(const Bytes& bytes, size_t from) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xffffffffu;
}

// PNG and zlib store their numbers with the highest byte first: 258 becomes 0, 0, 1, 2.
void put_be32(Bytes* bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back((uint8_t)(value >> shift));
    }
}

// Appends one chunk: length, four-letter name, data, checksum. kind must point to at least four
// characters.
void put_chunk(Bytes* png, const char* kind, const Bytes& data) {
    put_be32(png, (uint32_t)data.size());
    // Taken after the length has been written, because a PNG chunk's checksum covers the name and
    // the data but not the length.
    const size_t start = png->size();
    png->insert(png->end(), kind, kind + 4);
    png->insert(png->end(), data.begin(), data.end());
    put_be32(png, crc32_of(*png, start));
}

// Wraps raw bytes as a zlib stream without compressing them: a two-byte header, stored blocks,
// then the Adler-32 checksum of the raw bytes.
Bytes zlib_stored(const Bytes& raw) {
    Bytes out = {0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still yields the final block that a deflate
    // stream must have.
    do {
        // A stored block has a 16-bit length field, so 65535 bytes is the most it can hold; longer
        // input goes into several blocks.
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        // The low bit marks the last block and the zero bits above it select the stored type.
        // Since that type starts its length on a byte boundary, a whole byte can be written here.
        out.push_back(at + n == raw.size() ? 1 : 0);
        out.push_back((uint8_t)n);
        out.push_back((uint8_t)(n >> 8));
        // The length is followed by its complement, low byte first. For the 9 raw bytes of
        // valid_png the four bytes are 09 00 f6 ff.
        out.push_back((uint8_t)~n);
        out.push_back((uint8_t)(~n >> 8));
        out.insert(out.end(), raw.begin() + (long)at, raw.begin() + (long)(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : raw) {
        // Adler-32 keeps two sums modulo 65521, so each fits in 16 bits and the pair can be joined
        // into one 32-bit value below.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(&out, (b << 16) | a);
    return out;
}

// Describes a PNG to be made. Nothing checks that the rows agree with the width, height and depth,
// so each case must keep them consistent itself.
struct PngLayout {
    uint32_t width;
    uint32_t height;
    uint8_t bit_depth;
    uint8_t color_type;      // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    std::vector<Bytes> rows; // packed row bytes, without the filter byte
    Bytes palette;           // PLTE contents, if any
    Bytes transparency;      // tRNS contents, if any
};

Bytes png_file(const PngLayout& layout) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put_be32(&header, layout.width);
    put_be32(&header, layout.height);
    // After depth and colour type come compression method, filter method and interlacing; the
    // zeros mean deflate, the standard filters and no interlacing.
    header.insert(header.end(), {layout.bit_depth, layout.color_type, 0, 0, 0});
    put_chunk(&png, "IHDR", header);
    // PNG requires the palette before the transparency and both before the image data, so the
    // order of these steps matters. An empty vector leaves its chunk out.
    if (!layout.palette.empty()) {
        put_chunk(&png, "PLTE", layout.palette);
    }
    if (!layout.transparency.empty()) {
        put_chunk(&png, "tRNS", layout.transparency);
    }
    Bytes raw;
    for (const Bytes& row : layout.rows) {
        // Every row starts with its filter type. Type 0 means unfiltered, so the row bytes stand
        // in the file exactly as the case lists them.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    put_chunk(&png, "IDAT", zlib_stored(raw));
    put_chunk(&png, "IEND", {});
    return png;
}

// Builds a sprite file: width and height as 32-bit numbers, low byte first, then four bytes per
// pixel. The pixel count is not checked against the size, which is what lets the error cases build
// files that contradict their own header.
Bytes sprite_file(int32_t w, int32_t h, const Bytes& rgba) {
    Bytes bytes;
    for (int32_t value : {w, h}) {
        for (int i = 0; i < 4; ++i) {
            // The conversion to unsigned makes negative sizes well defined: -2 is written as fe ff
            // ff ff.
            bytes.push_back((uint8_t)((uint32_t)value >> (8 * i)));
        }
    }
    bytes.insert(bytes.end(), rgba.begin(), rgba.end());
    return bytes;
}

// Prints bytes in groups of four for failure messages. In a sprite file the first two groups are
// width and height, and each later group is one pixel.
std::string hex(const Bytes& bytes) {
    std::ostringstream text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char cell[4];
        snprintf(cell, sizeof cell, "%02x", bytes[i]);
        text << (i % 4 == 0 && i > 0 ? " " : "") << cell;
    }
    return text.str();
}

// ------------------------------------------------------------------ packing

struct PackCase {
    const char* name;
    PngLayout png;
    int32_t width;
    int32_t height;
    Bytes rgba; // what the sprite must hold
};

std::vector<PackCase> pack_cases() {
    // In the packed cases the leftmost pixel sits in the highest bits. 0xa0 is 1010 0000, so three
    // one-bit pixels read 1, 0, 1, that is white, black, white. 0x1b is 00 01 10 11, so four
    // two-bit pixels pick palette entries 0 to 3. Palette entries beyond the transparency list are
    // opaque: with {0, 128}, entry 2 gets alpha 255. For RGB and grey the transparent value has
    // two bytes per sample, hence {0, 9, 0, 9, 0, 9}.
    return {
        {"RGBA, alpha kept straight, colour under alpha 0 kept",
         {2, 1, 8, 6, {{10, 20, 30, 255, 200, 100, 50, 0}}, {}, {}},
         2,
         1,
         {10, 20, 30, 255, 200, 100, 50, 0}},
        {"RGB gets opaque alpha",
         {2, 1, 8, 2, {{1, 2, 3, 250, 251, 252}}, {}, {}},
         2,
         1,
         {1, 2, 3, 255, 250, 251, 252, 255}},
        {"RGB with a transparent colour",
         {2, 1, 8, 2, {{1, 2, 3, 9, 9, 9}}, {}, {0, 9, 0, 9, 0, 9}},
         2,
         1,
         {1, 2, 3, 255, 9, 9, 9, 0}},
        {"grey",
         {3, 1, 8, 0, {{0, 128, 255}}, {}, {}},
         3,
         1,
         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"grey with alpha",
         {2, 1, 8, 4, {{40, 0, 90, 200}}, {}, {}},
         2,
         1,
         {40, 40, 40, 0, 90, 90, 90, 200}},
        {"grey, one bit per pixel",
         {3, 2, 1, 0, {{0xa0}, {0x40}}, {}, {}},
         3,
         2,
         {255, 255, 255, 255, 0,   0,   0,   255, 255, 255, 255, 255,
          0,   0,   0,   255, 255, 255, 255, 255, 0,   0,   0,   255}},
        {"grey with a transparent level",
         {2, 1, 8, 0, {{7, 8}}, {}, {0, 7}},
         2,
         1,
         {7, 7, 7, 0, 8, 8, 8, 255}},
        {"palette with partial transparency",
         {3, 1, 8, 3, {{2, 0, 1}}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 128}},
         3,
         1,
         {0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 128}},
        {"palette, two bits per pixel",
         {4, 1, 2, 3, {{0x1b}}, {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}, {}},
         4,
         1,
         {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}},
        {"sixteen bits per channel",
         {1, 1, 16, 6, {{0xff, 0xff, 0x80, 0x80, 0x00, 0x00, 0x01, 0x01}}, {}, {}},
         1,
         1,
         {255, 128, 0, 1}},
    };
}

TEST(SpriteTool, PacksEveryKindOfPngAsStraightRgba) {
    for (const PackCase& c : pack_cases()) {
        const std::string png = in_work_dir("kind.png");
        const std::string sprite = in_work_dir("kind.sprite");
        write_bytes(png, png_file(c.png));
        // The cases share one output path. Removing the old sprite keeps the result of the case
        // before from passing as this one's.
        unlink(sprite.c_str());
        const ToolRun run = run_tool({"pack", png, sprite});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        Bytes got;
        ASSERT_TRUE(read_bytes(sprite, &got)) << c.name;
        const Bytes expected = sprite_file(c.width, c.height, c.rgba);
        EXPECT_EQ(got, expected) << c.name << "\n  expected " << hex(expected) << "\n  got      "
                                 << hex(got);
    }
}

TEST(SpriteTool, UnpackThenPackIsLossless) {
    // Every alpha from 0 to 255, with colours under it that differ from pixel to pixel.
    Bytes rgba;
    // The 256 pixels use i itself as alpha, so each alpha value occurs once. The colour products
    // wrap at 256: pixel 40 is 24, 215, 8, 40. Pixel 0 has alpha 0 but green 255, so a conversion
    // that drops hidden colour would be noticed.
    for (int i = 0; i < 16 * 16; ++i) {
        rgba.insert(rgba.end(),
                    {(uint8_t)(i * 7), (uint8_t)(255 - i), (uint8_t)(i * 13), (uint8_t)i});
    }
    const Bytes original = sprite_file(16, 16, rgba);
    const std::string first = in_work_dir("round.sprite");
    const std::string png = in_work_dir("round.png");
    const std::string second = in_work_dir("round_again.sprite");
    write_bytes(first, original);

    ToolRun run = run_tool({"unpack", first, png});
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_tool({"pack", png, second});
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes again;
    ASSERT_TRUE(read_bytes(second, &again));
    // Comparing inside EXPECT_TRUE keeps the failure message to one sentence instead of a dump of
    // both files.
    EXPECT_TRUE(again == original) << "the sprite changed on its way through PNG";
}

TEST(SpriteTool, InfoPrintsTheSize) {
    const std::string path = in_work_dir("info.sprite");
    write_bytes(path, sprite_file(3, 2, Bytes(3 * 2 * 4, 9)));
    const ToolRun run = run_tool({"info", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, path + ": 3 x 2\n");
}

// ------------------------------------------------------------------ errors

struct ErrorCase {
    const char* name;
    std::vector<std::string> args; // "IN" and "OUT" stand for the input and output paths
    Bytes input;                   // written to IN unless empty_input_missing
    // When true, nothing exists at the IN path during the run, because the test removes the file
    // of the previous case first.
    bool input_missing;
    // In the table, 1 stands for a file that cannot be processed and 2 for a wrong command line,
    // which is answered with the usage text.
    int status;
    std::string message; // must appear in what the tool prints on standard error
};

// A sound PNG of two RGBA pixels, which the cut and damaged versions start from.
Bytes valid_png() {
    return png_file({2, 1, 8, 6, {{1, 2, 3, 4, 5, 6, 7, 8}}, {}, {}});
}

std::vector<ErrorCase> error_cases() {
    Bytes cut_png = valid_png();
    // The closing IEND chunk takes 12 bytes. The other 8 are the checksum of the IDAT chunk and
    // the Adler-32 value before it, so the pixel bytes themselves are still there and only the end
    // of the stream is missing.
    cut_png.erase(cut_png.end() - 20, cut_png.end());
    Bytes bad_crc = valid_png();
    // The signature takes bytes 0 to 7, the length 8 to 11, the name 12 to 15 and the 13 header
    // bytes 16 to 28. The checksum is therefore at 29 to 32, and index 30 damages it while the
    // header values stay valid.
    bad_crc[30] ^= 0xff; // inside IHDR's CRC
    // One pixel over the limit of 4096 and otherwise well formed, so that only the size can be the
    // reason for refusal.
    Bytes wide_png = png_file({4097, 1, 8, 0, {Bytes(4097, 0)}, {}, {}});
    // Some inputs break more than one rule, and the expected text fixes which one is reported: the
    // 1 x 5000 sprite also lacks pixels, yet its size must be named. The 0 x 3 sprite has a
    // consistent header and pixel count, so its error names OUT rather than IN.
    return {
        {"pack: missing input", {"pack", "IN", "OUT"}, {}, true, 1, "IN: cannot be opened"},
        {"pack: not a PNG",
         {"pack", "IN", "OUT"},
         {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0},
         false,
         1,
         "IN: is not a PNG file"},
        {"pack: PNG cut short",
         {"pack", "IN", "OUT"},
         cut_png,
         false,
         1,
         "IN: is a broken PNG file"},
        {"pack: PNG with a damaged checksum",
         {"pack", "IN", "OUT"},
         bad_crc,
         false,
         1,
         "IN: is a broken PNG file"},
        {"pack: PNG wider than a sprite may be",
         {"pack", "IN", "OUT"},
         wide_png,
         false,
         1,
         "IN: 4097 x 1 pixels is larger than 4096 x 4096"},
        {"pack: output folder missing",
         {"pack", "IN", "NOWHERE"},
         valid_png(),
         false,
         1,
         "NOWHERE: cannot be created"},
        {"unpack: shorter than the header",
         {"unpack", "IN", "OUT"},
         {1, 0, 0, 0, 1},
         false,
         1,
         "IN: is not a sprite file: 5 bytes, shorter than the 8-byte header"},
        {"unpack: negative size",
         {"unpack", "IN", "OUT"},
         sprite_file(-2, 1, Bytes(8, 0)),
         false,
         1,
         "IN: is not a sprite file: negative size -2 x 1"},
        {"unpack: too large",
         {"unpack", "IN", "OUT"},
         sprite_file(1, 5000, Bytes(8, 0)),
         false,
         1,
         "IN: is not a sprite file: size 1 x 5000 is larger than 4096 x 4096"},
        {"unpack: pixels missing",
         {"unpack", "IN", "OUT"},
         sprite_file(2, 2, Bytes(12, 0)),
         false,
         1,
         "IN: is not a sprite file: size 2 x 2 needs 16 bytes of pixels, the file holds 12"},
        {"unpack: no pixels for a PNG",
         {"unpack", "IN", "OUT"},
         sprite_file(0, 3, {}),
         false,
         1,
         "OUT: cannot hold a 0 x 3 sprite"},
        {"info: not a sprite file",
         {"info", "IN"},
         {1, 2, 3},
         false,
         1,
         "IN: is not a sprite file"},
        {"no command", {}, {}, true, 2, "usage: zelto-sprite pack"},
        {"unknown command", {"squash", "IN", "OUT"}, {}, true, 2, "usage:"},
        {"pack without an output", {"pack", "IN"}, valid_png(), false, 2, "usage:"},
    };
}

TEST(SpriteTool, ErrorsNameTheFileAndLeaveNothingBehind) {
    // A folder of its own keeps the listing free of the files of other tests and of run_tool's
    // capture files, which lie one level up.
    const std::string dir = in_work_dir("errors");
    mkdir(dir.c_str(), 0777);
    const std::string input = dir + "/input.bin";
    const std::string output = dir + "/output.file";
    // The folders in this path are not created here, so opening the output has to fail.
    const std::string nowhere = dir + "/no/such/folder/out.sprite";
    const Bytes kept = {'k', 'e', 'p', 't'};
    for (const ErrorCase& c : error_cases()) {
        unlink(input.c_str());
        if (!c.input_missing) {
            write_bytes(input, c.input);
        }
        // An output that already exists must survive a failed run unchanged.
        write_bytes(output, kept);
        // Taken after the input and the old output are in place, so any difference after the run,
        // such as a leftover temporary file, comes from the tool.
        const std::set<std::string> before = files_in(dir);

        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            // Only a whole argument that equals a placeholder is replaced; commands such as "pack"
            // pass through unchanged.
            args.push_back(arg == "IN"        ? input
                           : arg == "OUT"     ? output
                           : arg == "NOWHERE" ? nowhere
                                              : arg);
        }
        std::string message = c.message;
        for (const auto& [word, path] : {std::pair<std::string, std::string>{"IN", input},
                                         {"OUT", output},
                                         {"NOWHERE", nowhere}}) {
            // rfind with position 0 tests for a prefix. "IN: cannot be opened" becomes the input
            // path followed by ": cannot be opened", while "usage:" starts with no placeholder and
            // stays as it is.
            if (message.rfind(word + ":", 0) == 0) {
                message = path + message.substr(word.size());
            }
        }

        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos)
            << c.name << ": expected the message \"" << message << "\", got \"" << run.err << "\"";
        Bytes after;
        // Checked in every case, including those that never name OUT, since the file is written
        // before each run.
        EXPECT_TRUE(read_bytes(output, &after) && after == kept)
            << c.name << ": output overwritten";
        EXPECT_EQ(files_in(dir), before) << c.name << ": files left behind";
    }
}

// What is at OUT: written in place of nothing, a file or a link (never through the link), and
// refused in one line, before anything is written, when it is the input (by name, hard link or
// symbolic link), a FIFO, a device or a folder. The input is never changed.
TEST(SpriteTool, AnOutputIsWrittenOnlyInPlaceOfNothingAFileOrALink) {
    const std::string dir = in_work_dir("outputs");
    mkdir(dir.c_str(), 0777);
    const std::string png = dir + "/in.png";
    const std::string sprite = dir + "/in.sprite";
    const std::string other = dir + "/other.txt";
    const std::string out = dir + "/out.file";
    write_bytes(png, valid_png());
    write_bytes(sprite, sprite_file(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    write_bytes(other, {'k', 'e', 'e', 'p'});
    enum Kind {
        nothing,
        file,
        input,
        hard_link,
        link_to_input,
        link_to_other,
        fifo,
        device,
        folder
    };
    const struct {
        const char* what;
        Kind kind;
        // The word IN at the end of a text is replaced by the input path before the comparison.
        std::string error; // after OUT's name; empty: written
    } cases[] = {
        {"nothing", nothing, ""},
        {"a file", file, ""},
        {"a symbolic link to another file", link_to_other, ""},
        {"the input itself", input, ": is the input itself; nothing was written"},
        {"a hard link to the input", hard_link, ": is the same file as the input IN"},
        {"a symbolic link to the input", link_to_input, ": is the same file as the input IN"},
        {"a FIFO", fifo, ": is a pipe (FIFO); nothing was written"},
        {"a device node", device, ": is a device; nothing was written"},
        {"a folder", folder, ": is a folder; nothing was written"},
    };
    const struct {
        const char* command;
        std::string in;
    } commands[] = {{"pack", png}, {"unpack", sprite}};
    for (const auto& command : commands) {
        Bytes original;
        ASSERT_TRUE(read_bytes(command.in, &original));
        for (const auto& c : cases) {
            // Only when the output is the input itself does the target differ from out; nothing
            // exists at out in that case.
            const std::string target = c.kind == input ? command.in : out;
            // The previous case may have left a file, link, FIFO, device or folder at this path,
            // and rm -rf removes each of them. It deletes a link itself and not what the link
            // points to.
            std::string rm = "rm -rf '" + out + "'";
            ASSERT_EQ(system(rm.c_str()), 0);
            bool made = true;
            switch (c.kind) {
            case nothing:
            case input:
                break;
            case file:
                write_bytes(out, {'o', 'l', 'd'});
                break;
            case hard_link:
                made = link(command.in.c_str(), out.c_str()) == 0;
                break;
            case link_to_input:
                made = symlink(command.in.c_str(), out.c_str()) == 0;
                break;
            case link_to_other:
                made = symlink(other.c_str(), out.c_str()) == 0;
                break;
            case fifo:
                made = mkfifo(out.c_str(), 0666) == 0;
                break;
            case device:
                made = mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // as /dev/null
                if (!made) {
                    // Inside the switch, continue applies to the loop over the cases, so this case
                    // is skipped and the next one starts.
                    continue; // not root: no device node can be made here
                }
                break;
            case folder:
                made = mkdir(out.c_str(), 0777) == 0;
                break;
            }
            ASSERT_TRUE(made) << c.what;
            struct stat before = {};
            // lstat looks at a link itself, where stat would follow it and hide whether the link
            // was replaced. With nothing at OUT the call fails, but before is only read in the
            // cases that expect a refusal, where the target exists.
            lstat(target.c_str(), &before);
            const std::string what = std::string(command.command) + ", OUT " + c.what;
            const ToolRun run = run_tool({command.command, command.in, target});
            struct stat after = {};
            lstat(target.c_str(), &after);
            if (c.error.empty()) {
                EXPECT_EQ(run.status, 0) << what << ": " << run.err;
                // For the link to another file this shows that the link gave way to a regular
                // file; a write through the link would have left the link in place.
                EXPECT_TRUE(S_ISREG(after.st_mode)) << what << ": not a file now";
            } else {
                std::string expected = "zelto-sprite: " + target + c.error;
                const size_t in_at = expected.find(" IN");
                if (in_at != std::string::npos) {
                    // Skips the space that was part of the search and replaces just the two
                    // letters.
                    expected.replace(in_at + 1, 2, command.in);
                }
                EXPECT_EQ(run.status, 1) << what;
                // A prefix comparison, because some of the expected texts are only the beginning
                // of the line the tool prints.
                EXPECT_EQ(run.err.rfind(expected, 0), 0u) << what << ": " << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what;
                // The type alone would not reveal a file replaced by another file, so the inode
                // number is compared as well.
                EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT)
                    << what << ": OUT was replaced";
                EXPECT_EQ(after.st_ino, before.st_ino) << what << ": OUT was replaced";
            }
            Bytes now;
            EXPECT_TRUE(read_bytes(command.in, &now) && now == original)
                << what << ": input changed";
            Bytes kept;
            EXPECT_TRUE(read_bytes(other, &kept) && kept == Bytes({'k', 'e', 'e', 'p'}))
                << what << ": written through a link";
            const std::set<std::string> expected_files = {"in.png", "in.sprite", "other.txt",
                                                          "out.file"};
            std::set<std::string> left = files_in(dir);
            // Whether out.file exists depends on the case; with the input as its own output it
            // does not. Adding it to the set each time lets one expected list serve all cases, and
            // any other extra name still fails.
            left.insert("out.file");
            EXPECT_EQ(left, expected_files) << what << ": files left behind";
        }
    }
}

// A folder as the input: one line saying so.
TEST(SpriteTool, AFolderAsTheInputIsOneLineOfError) {
    const std::string dir = in_work_dir("folder_in");
    mkdir(dir.c_str(), 0777);
    const std::string folder = dir + "/folder.png";
    mkdir(folder.c_str(), 0777);
    const std::string out = dir + "/out.file";
    for (const auto& [command, message] :
         {std::pair<std::string, std::string>{"pack", ": is a folder, not a PNG file\n"},
          {"unpack", ": is a folder, not a sprite file\n"},
          {"info", ": is a folder, not a sprite file\n"}}) {
        const ToolRun run =
            run_tool(command == "info" ? std::vector<std::string>{command, folder}
                                       : std::vector<std::string>{command, folder, out});
        EXPECT_EQ(run.status, 1) << command;
        // The whole error output is compared, so an additional line or a different ending fails
        // too.
        EXPECT_EQ(run.err, "zelto-sprite: " + folder + message) << command;
        EXPECT_EQ(access(out.c_str(), F_OK), -1) << command << ": an output was written";
    }
}

// ------------------------------------------------------------------ the game's sprites

const char* const game_sprites[] = {
    "Character_Idle1",   "Character_Idle2",   "Character_Run1",    "Character_Run2",
    "Character_Jump",    "Character_Fall",    "Character_Swing",   "Objective_Default",
    "Objective_InRange", "Objective_Active1", "Objective_Active3", "Goal_Inactive",
    "Goal_Active",       "Number_0",          "Number_1",          "Number_2",
    "Number_3",          "Number_4",          "Number_5",          "Number_6",
    "Number_7",          "Number_8",          "Number_9",          "MenuButton_Off",
    "MenuButton_On",
};

// Loads the sprites once for all tests of the suite and shares them through static maps. The tests
// only read the sprites, so their order does not matter.
class GameSprites : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const char* name : game_sprites) {
            // Through the game's own loader and the disc's device path.
            const std::string path = std::string("umd0:/resources/sprites/") + name + ".sprite";
            Sprite sprite = {};
            // The result is stored, not asserted, so one bad sprite does not stop the others from
            // loading; the first test then reports each failure by name.
            loaded[name] = sprite_load(&sprite, path.c_str());
            sprites[name] = sprite;
        }
    }

    // The game keeps its sprites for good; the test gives them back.
    static void TearDownTestSuite() {
        for (auto& entry : sprites) {
            // The test owns the bitmaps that sprite_load filled in. The map is emptied afterwards
            // so that no freed pointer stays behind.
            free(entry.second.bitmap);
        }
        sprites.clear();
    }

    // Looking up an unknown name adds a zeroed sprite with a null bitmap, so callers must use
    // names from game_sprites.
    static const Sprite& get(const std::string& name) { return sprites[name]; }

    static std::map<std::string, Sprite> sprites;
    static std::map<std::string, bool> loaded;
};

std::map<std::string, Sprite> GameSprites::sprites;
std::map<std::string, bool> GameSprites::loaded;

// Checks each sprite by two routes: the game's loader through the device path, and the tool
// through the real folder in the build tree.
TEST_F(GameSprites, AllAreBuiltAndInfoReadsEach) {
    std::vector<std::string> args = {"info"};
    for (const char* name : game_sprites) {
        EXPECT_TRUE(loaded[name]) << name << ".sprite does not load from the disc folder";
        args.push_back(std::string(ZELTO_BINARY_DIR) + "/disc/resources/sprites/" + name +
                       ".sprite");
    }
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // One line of output per sprite; the number must follow the length of game_sprites.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 25) << run.out;
}

struct SizeRule {
    const char* group; // every sprite whose name starts so
    int width;
    int height;
};

TEST_F(GameSprites, EachGroupSharesItsSize) {
    // The jump pose's size is the character's collision box in every pose; 24-pixel buttons
    // fill the menu row exactly.
    const SizeRule rules[] = {
        {"Character_", 16, 24}, {"Objective_", 16, 16},  {"Goal_", 32, 24},
        {"Number_", 8, 12},     {"MenuButton_", 24, 24},
    };
    for (const char* name : game_sprites) {
        const Sprite& sprite = get(name);
        // A sprite whose name fits no rule fails at the end of the loop, so a new group cannot go
        // unchecked.
        bool matched = false;
        for (const SizeRule& rule : rules) {
            if (std::string(name).rfind(rule.group, 0) == 0) {
                matched = true;
                EXPECT_TRUE(sprite.meta.width == rule.width && sprite.meta.height == rule.height)
                    << name << ": expected " << rule.width << " x " << rule.height << ", got "
                    << sprite.meta.width << " x " << sprite.meta.height;
            }
        }
        EXPECT_TRUE(matched) << name;
    }
}

// Looks at every pixel, not just the outline: alpha must be either 0 or 255.
TEST_F(GameSprites, EdgesAreCleanWithoutHalfTransparentPixels) {
    for (const char* name : game_sprites) {
        const Sprite& sprite = get(name);
        // Both sides are widened before multiplying, so the product is computed as size_t.
        const size_t n = (size_t)sprite.meta.width * (size_t)sprite.meta.height;
        size_t partial = 0;
        size_t opaque = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t alpha = sprite.bitmap[i].alpha;
            partial += alpha != 0 && alpha != 255 ? 1 : 0;
            opaque += alpha == 255 ? 1 : 0;
        }
        EXPECT_EQ(partial, 0u) << name << ": half-transparent pixels";
        // More than a fifth of the pixels must be opaque. A 16 x 24 character has 384 pixels and
        // 384 / 5 is 76, so it needs at least 77. A sprite of size zero fails as well, since 0 is
        // not greater than 0.
        EXPECT_GT(opaque, n / 5) << name << ": hardly anything drawn";
    }
}

// Mean colour of the opaque pixels.
void mean_color(const Sprite& sprite, double rgb[3]) {
    double sum[3] = {0, 0, 0};
    double count = 0;
    const size_t n = (size_t)sprite.meta.width * (size_t)sprite.meta.height;
    for (size_t i = 0; i < n; ++i) {
        const Color& c = sprite.bitmap[i];
        if (c.alpha == 255) {
            sum[0] += c.red;
            sum[1] += c.green;
            sum[2] += c.blue;
            count += 1;
        }
    }
    for (int k = 0; k < 3; ++k) {
        rgb[k] = count > 0 ? sum[k] / count : 0;
    }
}

TEST_F(GameSprites, PairsThatMustLookDifferentDo) {
    const std::pair<const char*, const char*> pairs[] = {
        {"Goal_Inactive", "Goal_Active"},
        {"MenuButton_Off", "MenuButton_On"},
        {"Objective_Default", "Objective_Active1"},
        {"Objective_Active1", "Objective_Active3"},
    };
    for (const auto& [a, b] : pairs) {
        double ca[3];
        double cb[3];
        mean_color(get(a), ca);
        mean_color(get(b), cb);
        // Straight-line distance between the two mean colours in RGB. A difference of 24 in all
        // three channels gives about 41.6 and passes; 23 gives about 39.8 and fails.
        const double distance =
            sqrt((ca[0] - cb[0]) * (ca[0] - cb[0]) + (ca[1] - cb[1]) * (ca[1] - cb[1]) +
                 (ca[2] - cb[2]) * (ca[2] - cb[2]));
        EXPECT_GT(distance, 40.0) << a << " and " << b << " are too alike in colour";
    }
}

} // namespace
