// zelto-runfinder's command line: every count it takes is bounded and a count out of bounds is
// one line of error, at once; a script longer than a run may be is refused before it is played;
// and its outputs are refused where they would write over the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using namespace programs;

// Drives the built zelto-runfinder as a child process and judges it by exit status, printed text
// and the files it leaves. The first test walks a table of bad command lines through one shared
// folder, so its rows use the same script and the same output path. The second makes a single
// policy run and searches its report for the failure line and the table rows.
const std::string runfinder = std::string(ZELTO_BINARY_DIR) + "/zelto-runfinder";

// Status 2 goes with an argument whose value is refused, status 1 with a file that is refused: a
// script that is too long, or an output path that is the input or a folder.
TEST(RunfinderTool, CountsOutOfBoundsAreOneLineOfError) {
    const std::string dir = work_dir_in("runfinder", "counts");
    const std::string script = dir + "/run.txt";
    // A valid script of one frame. Two rows also name it as their output, so its bytes show
    // whether a refusal came too late.
    write_text(script, "1 -\n");
    const std::string long_script = dir + "/long.txt";
    // The count is above 2147483647, the largest 32-bit signed value, while the file itself is
    // tiny: only the number read from the line can give the length away.
    write_text(long_script, "4000000000 RIGHT\n"); // 17 bytes
    // Only named here, not created, so that anything found in it later came from the tool.
    const std::string out = dir + "/found.txt";
    // Several values catch a particular slip: 4294967296 is 2^32 and would wrap to 0 in 32 bits,
    // 2.5 would pass as 2 if parsing stopped at the point, and nan is neither below 1 nor above
    // 100000. Step 3600 and max-steps 1000 are each within bounds; only their product, 3600000, is
    // not.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        // Without its newline, which the comparison adds.
        std::string line;
    } cases[] = {
        {"a script of four billion frames",
         {"check", "1", long_script},
         1,
         "zelto-runfinder: " + long_script +
             ": 4000000000 frames, more than the 1000000 a run may have here"},
        {"the same, traced",
         {"trace", "1", long_script},
         1,
         "zelto-runfinder: " + long_script +
             ": 4000000000 frames, more than the 1000000 a run may have here"},
        {"the same as a search's prefix",
         {"search", "1", out, "--prefix", long_script},
         1,
         "zelto-runfinder: " + long_script +
             ": 4000000000 frames, more than the 1000000 a run may have here"},
        {"a step of 99999999999 frames",
         {"search", "1", out, "--step", "99999999999"},
         2,
         "zelto-runfinder: --step wants a whole number from 1 to 3600 (frames of one move), got "
         "'99999999999'"},
        {"max-steps past int's range",
         {"search", "1", out, "--max-steps", "2147483648"},
         2,
         "zelto-runfinder: --max-steps wants a whole number from 1 to 100000 (moves of the "
         "search), got '2147483648'"},
        {"every past int's range",
         {"trace", "1", script, "--every", "4294967296"},
         2,
         "zelto-runfinder: --every wants a whole number from 1 to 1000000 (frames between the "
         "lines printed), got '4294967296'"},
        {"a beam of none",
         {"search", "1", out, "--beam", "0"},
         2,
         "zelto-runfinder: --beam wants a whole number from 1 to 10000 (continuations kept "
         "after each step), got '0'"},
        {"half a step",
         {"search", "1", out, "--step", "2.5"},
         2,
         "zelto-runfinder: --step wants a whole number from 1 to 3600 (frames of one move), got "
         "'2.5'"},
        {"a cell of no size",
         {"search", "1", out, "--cell", "nan"},
         2,
         "zelto-runfinder: --cell wants a number from 1 to 100000 (pixels), got 'nan'"},
        {"steps that together are too long",
         {"search", "1", out, "--step", "3600", "--max-steps", "1000"},
         2,
         "zelto-runfinder: --step 3600 times --max-steps 1000 is a run of 3600000 frames, more "
         "than the 1000000 a run may have"},
        {"the search's output is its prefix",
         {"search", "1", script, "--prefix", script},
         1,
         "zelto-runfinder: " + script +
             ": is the input itself; nothing was written (give the "
             "output a name of its own)"},
        {"the trace's picture is its script",
         {"trace", "1", script, "--png", script},
         1,
         "zelto-runfinder: " + script +
             ": is the input itself; nothing was written (give the "
             "output a name of its own)"},
        {"the search's output is a folder",
         {"search", "1", dir},
         1,
         "zelto-runfinder: " + dir +
             ": is a folder; nothing was written (outputs are files: "
             "give the name of a file, new or to be replaced)"},
        {"the plain player held to less than its par",
         {"policy", "--within", "0.5"},
         2,
         "zelto-runfinder: --within wants a ratio from 1 to 100, got '0.5'"},
        {"the plain player required on a level there is not",
         {"policy", "--require", "1,15"},
         2,
         "zelto-runfinder: --require wants levels 1 to 14, got '15'"},
        {"the plain player jumping at no distance",
         {"policy", "--jump-frames", "0"},
         2,
         "zelto-runfinder: --jump-frames wants a whole number from 1 to 60 (frames of running "
         "before the wall), got '0'"},
        {"the plain player required on half a level",
         {"policy", "--require", "2.5"},
         2,
         "zelto-runfinder: --require wants levels 1 to 14, got '2.5'"},
    };
    // The checks do not stop the loop, so one failing row still lets the rest run. An output
    // written by one row stays in the folder and fails the later rows too.
    for (const auto& c : cases) {
        const ProgramRun run = run_program(runfinder, {}, dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
        // Equality, not a search: a usage text or a second message after the error would fail
        // here.
        EXPECT_EQ(run.output, c.line + "\n") << c.what;
        EXPECT_EQ(read_text(script), "1 -\n") << c.what << ": the script changed";
        EXPECT_EQ(read_text(out), "") << c.what << ": an output was written";
    }
}

// The plain player's check fails on a level it cannot finish, names that level alone, and still
// prints its time, or why there is none, on every level.
TEST(RunfinderTool, ThePlainPlayerFailsALevelItCannotFinish) {
    const std::string dir = work_dir_in("runfinder", "policy");
    // One level that passes and one that does not, so the report has to tell them apart. No
    // --within is given, so the 1.5 in the message is the tool's own default.
    const ProgramRun run = run_program(runfinder, {}, dir, {"policy", "--require", "1,4"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("zelto-runfinder: level 4: the plain player must finish within 1.5 "
                              "times the par\n"),
              std::string::npos)
        << run.output;
    // The colon right after the number keeps levels 10 to 14 from matching.
    EXPECT_EQ(run.output.find("level 1: the plain player"), std::string::npos) << run.output;
    for (int level = 1; level <= 14; ++level) {
        // The newline and the bars pin the whole cell, so the row of level 11 cannot stand in for
        // level 1. Rows are expected for levels that were not required as well.
        EXPECT_NE(run.output.find("\n| " + std::to_string(level) + " | "), std::string::npos)
            << "level " << level << ":\n"
            << run.output;
    }
    EXPECT_NE(run.output.find("\n| 4 | does not finish"), std::string::npos) << run.output;
}

} // namespace
