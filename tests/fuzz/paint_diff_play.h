// What both halves of the paint_diff fuzz target share: the bytes of one input read as a small
// level and a pad script, and a fresh game from its first frame played on them, with a hash of
// every shown frame. The fuzz target plays it with the fast painting; a helper process built
// on the reference game library plays the same bytes with the same code, and the two lists of
// hashes must be the same.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace paint_diff {

// A run of frames with the same buttons held; taps go down and up before the first frame of
// the run reads the pad (never a held button).
struct Run {
    uint32_t frames = 0;
    unsigned held = 0;
    unsigned taps = 0;
};

struct Plan {
    std::vector<uint8_t> level_file; // the bytes of Level1.level
    int simd = 0;                    // the fast painting's SIMD path (a PaintSimd)
    std::vector<Run> runs;           // from the game's first frame: load, menu, then play
    uint32_t frames = 0;             // the sum of the runs' frames, at most max_frames
};

// No input plays longer than this many frames.
constexpr uint32_t max_frames = 600;

// The visible picture, 480 × 272 RGBA pixels, row by row.
constexpr size_t picture_bytes = (size_t)480 * 272 * 4;

// The input, byte by byte (past its end every byte reads 0, so any input is a plan):
//   header: SIMD path (bits 0-1), the level's place (bits 2-4: from the origin to the loader's
//     2^24 bound), a room around the spawn (bit 5);
//   spawn (x: i8 × 4 and a 256th; y: i8 × 2 and a 256th), goal (left: i16 / 8, top: i8 × 2,
//     height: u8 - 32), objectives (count % 9, each x: i8 × 3, y: i8 × 2), the room's half
//     sizes (2 bytes, when bit 5 is set), walls (count % 13, each: kind (shape, ephemeral,
//     winding, scale, fraction), centre (2 × i16), size (2 × u8), then the shape's bytes);
//   then runs of two bytes each: length 1-32 and the tap at its first frame, then the two
//     buttons pressed or let go (0xff lets go of all), until 600 frames.
// tests/fuzz/make_seeds.py writes seeds in this form.
Plan decode(const uint8_t* data, size_t size);

// The plan's pad as an input script (ZELTO_INPUT), from the game's first frame.
std::string script_text(const Plan& plan);

// Sets up the process's game once: its sprites and sounds come from the real disc ($ZELTO_UMD0
// or the disc beside the program), its levels from a scratch disc of this process's own.
void setup();

// A fresh game, as a new zelto-headless would start, played on the plan with the headless
// clock: one hash per shown frame. With capture_frame from 1, that frame's visible picture
// goes to *picture.
std::vector<uint64_t> play(const Plan& plan, uint32_t capture_frame, std::vector<uint8_t>* picture);

// The real disc the sprites came from (empty before setup).
const std::string& real_disc();

} // namespace paint_diff
