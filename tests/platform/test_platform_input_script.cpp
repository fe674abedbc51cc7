// Input scripts: the accepted forms, the frames they give, and one error per malformed line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/input_script.h"
#include "platform/ctrl.h"

namespace {

// In the expected runs the first number is the last frame of the run counted from the start of the
// script, not the length written on the line.
struct Accepted {
    const char* text;
    std::vector<InputScriptRun> runs;
};

// Turning both sides into text lets them be compared without an equality operator on the run type,
// and a failure prints readable numbers. An empty list gets its own words so that it doesn't print
// as a blank.
std::string runs_text(const std::vector<InputScriptRun>& runs) {
    std::string text;
    for (const InputScriptRun& run : runs) {
        text += "{end " + std::to_string(run.end) + ", held " + std::to_string(run.held) +
                ", taps " + std::to_string(run.taps) + "} ";
    }
    return text.empty() ? "(no runs)" : text;
}

TEST(InputScriptParse, AcceptedForms) {
    const uint32_t right = PSP_CTRL_RIGHT;
    const uint32_t cross = PSP_CTRL_CROSS;
    // Lengths add up into ends: 30, 1 and 10 frames give ends 30, 31 and 41. A button marked '!'
    // goes into the taps and not into the held set, so RIGHT+CROSS! holds only RIGHT. The last two
    // rows reach the largest 32-bit total, once in a single line and once as 4294967294 + 1.
    const Accepted cases[] = {
        {"", {}},
        {"# only a comment\n\n   \n", {}},
        {"30 RIGHT", {{30, right, 0}}},
        {"30 RIGHT\n", {{30, right, 0}}},
        {"1 RIGHT+CROSS", {{1, right | cross, 0}}},
        {"10 -", {{10, 0, 0}}},
        {"2 right+Cross  # any case, comment after", {{2, right | cross, 0}}},
        {"1 RIGHT+CROSS!", {{1, right, cross}}},
        {"3 CROSS!", {{3, 0, cross}}},
        {"\t5\tLEFT\r\n", {{5, PSP_CTRL_LEFT, 0}}},
        {"30 RIGHT\n1 RIGHT+CROSS\n10 -\n", {{30, right, 0}, {31, right | cross, 0}, {41, 0, 0}}},
        {"1 LEFT+RIGHT+UP+DOWN+CROSS+CIRCLE+SQUARE+TRIANGLE+L+R+START+SELECT",
         {{1,
           PSP_CTRL_LEFT | PSP_CTRL_RIGHT | PSP_CTRL_UP | PSP_CTRL_DOWN | PSP_CTRL_CROSS |
               PSP_CTRL_CIRCLE | PSP_CTRL_SQUARE | PSP_CTRL_TRIANGLE | PSP_CTRL_LTRIGGER |
               PSP_CTRL_RTRIGGER | PSP_CTRL_START | PSP_CTRL_SELECT,
           0}}},
        {"4294967295 -", {{4294967295u, 0, 0}}},
        {"4294967294 -\n1 START", {{4294967294u, 0, 0}, {4294967295u, PSP_CTRL_START, 0}}},
    };
    for (const Accepted& c : cases) {
        InputScript script = {};
        std::string error;
        // A failed parse ends the test here, because the runs compared below would then mean
        // nothing.
        ASSERT_TRUE(input_script_parse(c.text, "input.txt", &script, &error))
            << "script '" << c.text << "': expected it to parse, got error: " << error;
        EXPECT_EQ(runs_text(script.runs), runs_text(c.runs)) << "script '" << c.text << "'";
        // The frame count must equal the end of the last run, or 0 for a script with no runs,
        // since back() may not be called on an empty vector.
        const uint32_t frames = c.runs.empty() ? 0 : c.runs.back().end;
        EXPECT_EQ(script.frame_count, frames) << "script '" << c.text << "'";
    }
}

// The whole message is compared, so its wording, the line number and the quoted piece are all
// fixed by this table.
struct Rejected {
    const char* text;
    const char* error;
};

TEST(InputScriptParse, MalformedLinesNameFileAndLine) {
    const Rejected cases[] = {
        {"30 RIGHT\n1 CROSS\n2 FOO\n", "input.txt:3: unknown button 'FOO'"},
        {"# header\n\n1 right+foo!", "input.txt:3: unknown button 'foo'"},
        {"RIGHT", "input.txt:1: expected a frame count and the buttons, e.g. '30 RIGHT+CROSS', "
                  "got 'RIGHT'"},
        {"30", "input.txt:1: expected a frame count and the buttons, e.g. '30 RIGHT+CROSS', "
               "got '30'"},
        {"1 RIGHT + CROSS", "input.txt:1: expected a frame count and the buttons, e.g. "
                            "'30 RIGHT+CROSS', got '1 RIGHT + CROSS'"},
        {"0 RIGHT",
         "input.txt:1: frame count must be a whole number from 1 to 4294967295, got '0'"},
        {"-1 RIGHT",
         "input.txt:1: frame count must be a whole number from 1 to 4294967295, got '-1'"},
        {"+1 RIGHT",
         "input.txt:1: frame count must be a whole number from 1 to 4294967295, got '+1'"},
        {"1.5 RIGHT",
         "input.txt:1: frame count must be a whole number from 1 to 4294967295, got '1.5'"},
        {"4294967296 RIGHT",
         "input.txt:1: frame count must be a whole number from 1 to 4294967295, got "
         "'4294967296'"},
        {"99999999999 RIGHT",
         "input.txt:1: frame count must be a whole number from 1 to 4294967295, got "
         "'99999999999'"},
        {"1 RIGHT+", "input.txt:1: missing button name in 'RIGHT+'"},
        {"1 +CROSS", "input.txt:1: missing button name in '+CROSS'"},
        {"1 RIGHT++CROSS", "input.txt:1: missing button name in 'RIGHT++CROSS'"},
        {"1 !", "input.txt:1: missing button name in '!'"},
        {"1 CROSS+cross", "input.txt:1: button 'cross' given twice"},
        {"1 CROSS+CROSS!", "input.txt:1: button 'CROSS' given twice"},
        {"1 -+CROSS", "input.txt:1: '-' (nothing held) cannot be combined with buttons"},
        {"1 CROSS!!", "input.txt:1: unknown button 'CROSS!'"},
        {"1 TRIANGLEX", "input.txt:1: unknown button 'TRIANGLEX'"},
        {"4294967295 -\n1 START", "input.txt:2: the script runs past 4294967295 frames"},
    };
    for (const Rejected& c : cases) {
        // The script starts with a made-up run so that anything written to it by a failing parse
        // can be seen.
        InputScript script = {{{7, 1, 0}}, 7};
        std::string error;
        EXPECT_FALSE(input_script_parse(c.text, "input.txt", &script, &error))
            << "script '" << c.text << "': expected an error, got none";
        EXPECT_EQ(error, c.error) << "script '" << c.text << "'";
        // The first row has two good lines before the bad one, so runs parsed earlier must not
        // reach the caller's script until the whole text is accepted.
        EXPECT_EQ(runs_text(script.runs), runs_text({{7, 1, 0}}))
            << "script '" << c.text << "': a failed parse must leave the script as it was";
    }
}

// Frames are numbered from 1, and a frame belongs to the first run whose end is not below it. The
// four lines here end at frames 2, 3, 6 and 7.
TEST(InputScriptFrame, FramesFollowTheRunsAndNothingIsHeldAfter) {
    InputScript script = {};
    std::string error;
    ASSERT_TRUE(input_script_parse("2 RIGHT\n1 RIGHT+CROSS!\n3 -\n1 L\n", "s", &script, &error))
        << error;
    struct Expected {
        uint32_t frame;
        uint32_t held;
        uint32_t taps;
    };
    // The rows sit on the edges of the runs: 2 is still the first run, 3 is the single frame with
    // the tap, 4 and 6 bound the empty run. Frame 0 comes before the script and 8 after it, and
    // both must give nothing held and nothing tapped.
    const Expected cases[] = {
        {0, 0, 0},
        {1, PSP_CTRL_RIGHT, 0},
        {2, PSP_CTRL_RIGHT, 0},
        {3, PSP_CTRL_RIGHT, PSP_CTRL_CROSS},
        {4, 0, 0},
        {6, 0, 0},
        {7, PSP_CTRL_LTRIGGER, 0},
        {8, 0, 0},
        {4294967295u, 0, 0},
    };
    for (const Expected& c : cases) {
        const InputScriptFrame frame = input_script_frame(&script, c.frame);
        EXPECT_EQ(frame.held, c.held) << "frame " << c.frame << ": held";
        EXPECT_EQ(frame.taps, c.taps) << "frame " << c.frame << ": taps";
    }
}

TEST(InputScriptLoad, MissingFileIsNamed) {
    InputScript script = {};
    std::string error;
    EXPECT_FALSE(input_script_load("/nonexistent/zelto-input.txt", &script, &error));
    // The end of the message is the usual C library text for ENOENT, so this check depends on the
    // library's wording as well as on the loader's.
    EXPECT_EQ(error, "/nonexistent/zelto-input.txt: cannot open: No such file or directory");
}

TEST(InputScriptLoad, ErrorsNameThePath) {
    const std::string path = std::string(ZELTO_BINARY_DIR) + "/test_platform_input_script.txt";
    FILE* file = fopen(path.c_str(), "w");
    // Stopping here keeps a null stream from reaching fputs when the file can't be created.
    ASSERT_NE(file, nullptr);
    fputs("10 -\n# press start\n1 START\n1 JUMP\n", file);
    // Closing writes out the buffered text, and it has to happen before the load, which opens the
    // file by its path.
    fclose(file);
    InputScript script = {};
    std::string error;
    EXPECT_FALSE(input_script_load(path.c_str(), &script, &error));
    EXPECT_EQ(error, path + ":4: unknown button 'JUMP'");
    // The checks above are EXPECTs, so the temporary file is removed even when one of them fails.
    remove(path.c_str());
}

} // namespace
