// zelto-runfinder measure --write and --check: the guide's table is replaced between its
// markers and nothing else of the guide changes; a stale table fails the check and says what
// changed and how to remake it; a guide without the markers is refused and left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "run_program.h"

namespace {

using namespace programs;

// Runs the real zelto-runfinder binary against small Markdown guides written to a work folder, and
// judges it by exit status, output and the guide's text afterwards. The first test keeps the text
// before and after the table in two strings, and one guide goes through a failing check, a write
// and a passing check in that order. The second gives both verbs a guide that has no markers.
const std::string runfinder = std::string(ZELTO_BINARY_DIR) + "/zelto-runfinder";
const std::string begin_marker = "<!-- zelto-runfinder measure: begin -->";
const std::string end_marker = "<!-- zelto-runfinder measure: end -->";

TEST(Measure, WriteReplacesTheTableAloneAndCheckSeesAStaleOne) {
    const std::string dir = work_dir_in("measure", "write_and_check");
    const std::string guide = dir + "/guide.md";
    const std::string before = "# A guide\n\nSome words.\n\n" + begin_marker + "\n";
    const std::string after = end_marker + "\n\nMore words.\n";
    // The stream is a temporary, destroyed at the end of this statement, so the guide is flushed
    // and closed before the program opens it.
    std::ofstream(guide) << before << "| Measured | |\n|---|---|\n| Highest jump | 1.0 px |\n"
                         << after;

    const ProgramRun stale =
        run_program(runfinder, {}, dir, {"measure", "--check", guide, "--disc", ZELTO_DISC_DIR});
    EXPECT_EQ(stale.status, 1) << stale.output;
    EXPECT_NE(stale.output.find(
                  "the measured table is out of date: it says\n  | Highest jump | 1.0 px |"),
              std::string::npos)
        << stale.output;
    EXPECT_NE(stale.output.find("remake it with: zelto-runfinder measure --write " + guide),
              std::string::npos)
        << stale.output;

    const ProgramRun written =
        run_program(runfinder, {}, dir, {"measure", "--write", guide, "--disc", ZELTO_DISC_DIR});
    ASSERT_EQ(written.status, 0) << written.output;
    const std::string text = read_text(guide);
    // The middle piece is cut out by size below; if the guide were shorter than both ends
    // together, the unsigned subtraction would wrap, so the test stops here.
    ASSERT_GT(text.size(), before.size() + after.size());
    EXPECT_EQ(text.substr(0, before.size()), before);
    EXPECT_EQ(text.substr(text.size() - after.size()), after);
    const std::string table =
        text.substr(before.size(), text.size() - before.size() - after.size());
    // rfind with position 0 can match at the start only, so this means the table begins with these
    // rows.
    EXPECT_EQ(table.rfind("| Measured | |\n|---|---|\n| Running speed, RIGHT held", 0), 0u)
        << table;
    EXPECT_EQ(table.find("| Highest jump | 1.0 px |"), std::string::npos)
        << "the stale row is gone";
    const ProgramRun checked =
        run_program(runfinder, {}, dir, {"measure", "--check", guide, "--disc", ZELTO_DISC_DIR});
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output, "");
}

TEST(Measure, AGuideWithoutTheMarkersIsRefusedAndLeftAlone) {
    const std::string dir = work_dir_in("measure", "no_markers");
    const std::string guide = dir + "/guide.md";
    std::ofstream(guide) << "# A guide without a table\n";
    // Both verbs work on the same guide, so a change made by --write would also show in the second
    // round.
    for (const char* verb : {"--write", "--check"}) {
        const ProgramRun run =
            run_program(runfinder, {}, dir, {"measure", verb, guide, "--disc", ZELTO_DISC_DIR});
        EXPECT_EQ(run.status, 1) << verb << "\n" << run.output;
        EXPECT_NE(run.output.find(guide + ": the document has no " + begin_marker),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(read_text(guide), "# A guide without a table\n") << verb;
    }
}

} // namespace
