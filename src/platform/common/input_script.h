// Pad input scripts: one line per run of frames, read by the host in place of a player.
//
//   # a comment; blank lines are ignored
//   30 RIGHT           right held for 30 frames
//   1 RIGHT+CROSS!     right held, cross pressed and released again before the frame's read
//   10 -               nothing held for 10 frames
//
// Buttons (any case): LEFT RIGHT UP DOWN CROSS CIRCLE SQUARE TRIANGLE L R START SELECT.
// Frame k of a script is the pad for the k-th latch read; after the last frame nothing is held.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

typedef struct InputScriptRun_st {
    uint32_t end;  // frames of the script up to and including this run
    uint32_t held; // buttons down at each read of the run
    uint32_t taps; // buttons pressed and released again before each read; never also held
} InputScriptRun;

typedef struct InputScript_st {
    std::vector<InputScriptRun> runs; // in order, each end beyond the one before
    uint32_t frame_count;             // the last run's end; 0 for a script of no frames
} InputScript;

typedef struct InputScriptFrame_st {
    uint32_t held;
    uint32_t taps;
} InputScriptFrame;

// Parses a whole script. On a malformed line, leaves *script as it was, sets *error to
// "<name>:<line>: <what is wrong>" and returns false.
bool input_script_parse(const std::string& text, const std::string& name, InputScript* script,
                        std::string* error);

// Reads and parses the file at path; errors as input_script_parse, or naming the file when it
// cannot be read.
bool input_script_load(const char* path, InputScript* script, std::string* error);

// The pad for frame k (1 = the first frame); nothing for 0 or beyond the end.
InputScriptFrame input_script_frame(const InputScript* script, uint32_t frame);

// The button bit of a script button name, any case; 0 for an unknown name.
uint32_t input_script_button(const std::string& name);
