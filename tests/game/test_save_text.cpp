// The save's text formats, the ghost's samples, the level metadata and the extras' medals and
// times: what is written reads back exactly, and every malformed text is refused with its line.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "extras/extras.h"
#include "level/level_meta.h"
#include "save/save.h"

namespace {

// Drives the save, ghost, metadata, medal and clock-text functions in memory, with no file on
// disk. The round-trip tests build a record by hand, format it, parse the text into a second
// record and compare the fields; the save tests then format that second record and compare the
// whole text too. The refusal tests run tables of bad texts through the parsers, comparing the
// start of each message and checking what the output record holds afterwards. The helpers below
// give the save tests a record in which no level has a time, and the ghost tests a run that owns
// its samples. Tests share no state, so they can run in any order.
Save empty_save() {
    Save save = {};
    for (SaveLevel& level : save.levels) {
        level.target_time = SAVE_NO_TIME;
        level.best_time = SAVE_NO_TIME;
    }
    save.run_level = _LEVEL_ID_COUNT_;
    return save;
}

// The string is built from the returned length rather than up to the first NUL, so a stray NUL
// byte inside the text would show in the comparisons. The length must stay below the buffer's 4096
// bytes, because the copy reads that many bytes back out of it.
std::string format(const Save& save) {
    char text[4096] = {};
    const size_t length = save_text_format(&save, text, sizeof text);
    EXPECT_LT(length, sizeof text);
    return std::string(text, length);
}

// A target is the float the menu kept: every float a run's clock can reach reads back the same.
TEST(SaveText, ATimeReadsBackAsTheVeryFloat) {
    // The two nextafterf values are the floats directly below and above 6.71677065. A text with
    // too few digits would merge them with their neighbour; nine significant digits are enough to
    // tell any two floats apart.
    std::vector<float> times = {0.0f,
                                1.0f / 60.0f,
                                8.21679688f,
                                599.9990234375f,
                                1e-7f,
                                nextafterf(6.71677065f, 0.0f),
                                nextafterf(6.71677065f, 10.0f)};
    // The clock's own sums of 1/60 steps, and slow motion's millisecond steps.
    float clock = 0.0f;
    // Every seventh step adds 0.001 and the others about 1/60, so 36000 steps climb to roughly 520
    // seconds. The clock is summed in float on purpose: the rounding of each addition yields
    // values that a multiplication would not give.
    for (int i = 0; i < 36000; ++i) {
        clock = clock + (i % 7 == 0 ? 0.001f : 0.0166670009f);
        times.push_back(clock);
    }
    for (const float time : times) {
        char text[32] = {};
        save_format_time(time, text, sizeof text);
        // -2 is neither a time in the list nor the -1 that stands for no time, so a parser that
        // reports success without storing a result fails the comparison below.
        float back = -2.0f;
        ASSERT_TRUE(save_parse_time(text, strlen(text), &back)) << text;
        ASSERT_EQ(back, time) << "written as '" << text << "'";
    }
    // No time has a text of its own, exactly -1 with no decimals, which the save's lines use for a
    // missing target or best.
    char text[32] = {};
    save_format_time(SAVE_NO_TIME, text, sizeof text);
    EXPECT_STREQ(text, "-1");
}

TEST(SaveText, ASaveWrittenReadsBackTheSame) {
    Save save = empty_save();
    save.serial = 12;
    // The values are positional: target, best, finished count, serial of the best run, its ghost,
    // number of splits, splits. The run serial 12 equals the save's serial, the highest the parser
    // accepts.
    save.levels[0] = SaveLevel{6.71677065f, 6.5f, 3, 12, {0, 0, nullptr}, 0, {}};
    save.levels[13] = SaveLevel{20.0f, SAVE_NO_TIME, 0, 0, {0, 0, nullptr}, 0, {}};
    // A level with no times but a count still needs its line, or the count would be lost.
    // 4294967295 is the largest 32-bit unsigned value, so a parser that went through a signed int
    // would not return it.
    save.levels[6] = SaveLevel{SAVE_NO_TIME, SAVE_NO_TIME, 4294967295u, 0, {0, 0, nullptr}, 0, {}};
    const std::string text = format(save);
    EXPECT_NE(text.find("\nserial 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nlevel 1 target 6.71677065 best 6.5 finished 3 run 12 splits -\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("level 2 "), std::string::npos) << "a level never played has no line";

    Save back = empty_save();
    // Set to 1 beforehand, so that the check below proves the parser clears the flag on success
    // instead of leaving it as it was.
    bool_t newer = 1;
    char error[192] = {};
    ASSERT_TRUE(save_text_parse(text.data(), text.size(), &back, &newer, error, sizeof error))
        << error;
    EXPECT_FALSE(newer);
    EXPECT_EQ(back.serial, 12u);
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        EXPECT_EQ(back.levels[i].target_time, save.levels[i].target_time) << "level " << i + 1;
        EXPECT_EQ(back.levels[i].best_time, save.levels[i].best_time) << "level " << i + 1;
        EXPECT_EQ(back.levels[i].finished, save.levels[i].finished) << "level " << i + 1;
        EXPECT_EQ(back.levels[i].best_serial, save.levels[i].best_serial) << "level " << i + 1;
    }
    // Formatting the parsed record again compares the whole text at once, including the order of
    // the lines and the levels that have none.
    EXPECT_EQ(format(back), text);
}

// A served level's record (by the key of its content) goes beside the fourteen, and reads back;
// a save of format 1, which has none, still reads.
TEST(SaveText, AServedLevelIsKeptByItsKeyApartFromTheFourteen) {
    Save save = empty_save();
    save.serial = 5;
    save.levels[0] = SaveLevel{6.71677065f, 6.71677065f, 1, 2, {0, 0, nullptr}, 0, {}};
    save.n_served = 1;
    snprintf(save.served[0].key, sizeof save.served[0].key, "%s",
             "00112233445566778899aabbccddeeff");
    // The literal 2.4330001f comes out as 2.43300009 in the text: both name the same float, the
    // second with nine significant digits. The expected line therefore differs from the literal
    // while the parsed value still compares equal.
    save.served[0].level = SaveLevel{2.4330001f, 2.4330001f, 2, 5, {0, 0, nullptr}, 0, {}};
    const std::string text = format(save);
    EXPECT_EQ(text.rfind("zelto-save 3\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nserved 00112233445566778899aabbccddeeff target 2.43300009 best "
                        "2.43300009 finished 2 run 5 splits -\n"),
              std::string::npos)
        << text;
    Save back = empty_save();
    bool_t newer = 1;
    char error[192] = {};
    ASSERT_TRUE(save_text_parse(text.data(), text.size(), &back, &newer, error, sizeof error))
        << error;
    ASSERT_EQ(back.n_served, 1u);
    EXPECT_STREQ(back.served[0].key, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(back.served[0].level.best_time, 2.4330001f);
    EXPECT_EQ(back.served[0].level.best_serial, 5u);
    EXPECT_EQ(back.levels[0].best_time, 6.71677065f) << "level 1's own record is untouched";
    EXPECT_EQ(format(back), text);

    // A format 1 line ends after the run's serial, with no splits word. Run 2 under serial 2 is
    // again the highest run allowed.
    const std::string old =
        "zelto-save 1\nserial 2\nlevel 1 target 6.5 best 6.5 finished 1 run 2\n";
    Save from_old = empty_save();
    ASSERT_TRUE(save_text_parse(old.data(), old.size(), &from_old, &newer, error, sizeof error))
        << error;
    EXPECT_EQ(from_old.n_served, 0u);
    EXPECT_EQ(from_old.levels[0].best_serial, 2u);
}

// Each text goes through save_text_parse with a record that already holds values, and three things
// are checked: the start of the message, the newer flag, and that the record kept what it held.
TEST(SaveText, RefusesEveryMalformedSaveWithItsLine) {
    const std::string head = "zelto-save 1\nserial 3\n";
    const std::string head2 = "zelto-save 2\nserial 3\n";
    const std::string head3 = "zelto-save 3\nserial 3\n";
    // Starting from "0" and appending 1 to SAVE_MAX_SPLITS gives SAVE_MAX_SPLITS + 1 times, one
    // more than a level holds. Each is a valid time by itself, so only their number can be the
    // reason for the refusal.
    std::string many_splits = "0";
    for (int i = 1; i <= SAVE_MAX_SPLITS; ++i) {
        many_splits += "," + std::to_string(i);
    }
    const std::string key = "0123456789abcdef0123456789abcdef";
    // The error is compared as a prefix, so a case may give just the part of the message that
    // matters. The newer flag tells a save from a later format apart from a damaged one.
    struct Case {
        const char* what;
        std::string text;
        std::string error;
        bool newer;
    };
    // Only format 4 sets newer; format 0 is refused with the same wording but without the flag.
    // The empty text, the missing serial and the NUL byte have messages without a line number. The
    // NUL case passes its length of 23 (13 for the first line, 8 for "serial 3", the NUL and the
    // newline), since a string built from the bare literal would end at the NUL.
    const std::vector<Case> cases = {
        {"empty", "", "empty; not a save", false},
        {"another file", "hello\n", "line 1: not a save: it must start 'zelto-save 3'", false},
        {"a later format", "zelto-save 4\nwhatever the future holds\n",
         "line 1: save format 4; this build reads formats 1 to 3", true},
        {"an earlier format", "zelto-save 0\n",
         "line 1: save format 0; this build reads formats 1 to 3", false},
        {"no serial", "zelto-save 1\n", "no 'serial' line", false},
        {"serial twice", head + "serial 4\n", "line 3: 'serial' given twice", false},
        {"a serial not a number", "zelto-save 1\nserial -1\n",
         "line 2: expected 'serial <whole number>'", false},
        {"an unknown line", head + "levels 3\n",
         "line 3: unknown line; expected 'serial' or 'level'", false},
        {"level 15", head + "level 15 target 1 best 1 finished 1 run 0\n",
         "line 3: expected 'level <1 to 14> target <time> best <time> finished <count> run "
         "<serial>', times in seconds or -1",
         false},
        {"a negative target", head + "level 3 target -2 best 1 finished 1 run 0\n",
         "line 3: expected 'level <1 to 14>", false},
        {"a target not a number", head + "level 3 target nan best 1 finished 1 run 0\n",
         "line 3: expected 'level <1 to 14>", false},
        {"a line cut short", head + "level 3 target 8.2 best 8.2 fini",
         "line 3: expected 'level <1 to 14>", false},
        {"a word too many", head + "level 3 target 8.2 best 8.2 finished 1 run 0 more\n",
         "line 3: expected 'level <1 to 14>", false},
        {"level twice",
         head + "level 3 target 1 best 1 finished 1 run 0\n"
                "level 3 target 2 best 1 finished 2 run 0\n",
         "line 4: level 3 given twice", false},
        {"a run without a best", head + "level 3 target 1 best -1 finished 1 run 2\n",
         "line 3: level 3 has a best run's files (run 2) but no best time", false},
        {"a run past the serial", head + "level 3 target 1 best 1 finished 1 run 4\n",
         "line 3: level 3 has a best run's files (run 4) but a serial above the save's", false},
        {"a NUL byte", std::string("zelto-save 1\nserial 3\0\n", 23), "holds a NUL byte", false},
        {"a served level in format 1",
         head + "served " + key + " target 1 best 1 finished 1 run 0\n",
         "line 3: unknown line; expected 'serial' or 'level'", false},
        {"a served level's key too short", head2 + "served abc target 1 best 1 finished 1 run 0\n",
         "line 3: expected 'served <32 hex digits> target", false},
        {"a served level's key in capitals",
         head2 + "served 0123456789ABCDEF0123456789abcdef target 1 best 1 finished 1 run 0\n",
         "line 3: expected 'served <32 hex digits> target", false},
        {"a served level twice",
         head2 + "served " + key + " target 1 best 1 finished 1 run 0\nserved " + key +
             " target 2 best 1 finished 2 run 0\n",
         "line 4: served level " + key + " given twice", false},
        {"a served run past the serial",
         head2 + "served " + key + " target 1 best 1 finished 1 run 4\n",
         "line 3: a served level has a best run's files (run 4) but a serial above the save's",
         false},
        // Format 3 closes each line with the best run's splits.
        {"format 3 without splits", head3 + "level 3 target 1 best 1 finished 1 run 0\n",
         "line 3: expected 'level <1 to 14> target <time> best <time> finished <count> run "
         "<serial> splits <times, comma-separated, or ->'",
         false},
        {"splits in format 2", head2 + "level 3 target 1 best 1 finished 1 run 0 splits -\n",
         "line 3: expected 'level <1 to 14>", false},
        {"a split not a time", head3 + "level 3 target 1 best 1 finished 1 run 0 splits 1,x\n",
         "line 3: expected 'level <1 to 14>", false},
        {"a split of -1", head3 + "level 3 target 1 best 1 finished 1 run 0 splits 0.5,-1\n",
         "line 3: expected 'level <1 to 14>", false},
        {"an empty split", head3 + "level 3 target 1 best 1 finished 1 run 0 splits 0.5,,0.7\n",
         "line 3: expected 'level <1 to 14>", false},
        {"a split after the last comma",
         head3 + "level 3 target 1 best 1 finished 1 run 0 splits 0.5,\n",
         "line 3: expected 'level <1 to 14>", false},
        {"more splits than a level keeps",
         head3 + "level 3 target 1 best 1 finished 1 run 0 splits " + many_splits + "\n",
         "line 3: expected 'level <1 to 14>", false},
        {"splits without a best", head3 + "level 3 target 1 best -1 finished 1 run 0 splits 0.5\n",
         "line 3: splits but no best time", false},
        {"a served level's splits without a best",
         head3 + "served " + key + " target 1 best -1 finished 1 run 0 splits 0.5\n",
         "line 3: splits but no best time", false},
    };
    for (const Case& c : cases) {
        Save save = empty_save();
        save.serial = 77;
        save.levels[2].finished = 9;
        bool_t newer = 0;
        char error[256] = {};
        EXPECT_FALSE(
            save_text_parse(c.text.data(), c.text.size(), &save, &newer, error, sizeof error))
            << c.what;
        EXPECT_EQ(std::string(error).substr(0, c.error.size()), c.error) << c.what;
        EXPECT_EQ((bool)newer, c.newer) << c.what;
        EXPECT_EQ(save.serial, 77u) << c.what << ": a refused save changed the record";
        EXPECT_EQ(save.levels[2].finished, 9u) << c.what << ": a refused save changed the record";
    }
}

// A carriage return left on a line would stick to its last word, making the run "2\r" and the line
// malformed. The text also has a line holding nothing but its line ending, and a comment that
// follows a value on the same line.
TEST(SaveText, CommentsBlankLinesAndCarriageReturnsAreRead) {
    const std::string text = "zelto-save 1\r\n# a comment\r\n\r\nserial 2 # after a value\r\n"
                             "level 2 target 7.5 best 7.25 finished 2 run 2\r\n";
    Save save = empty_save();
    bool_t newer = 0;
    char error[192] = {};
    ASSERT_TRUE(save_text_parse(text.data(), text.size(), &save, &newer, error, sizeof error))
        << error;
    EXPECT_EQ(save.levels[1].target_time, 7.5f);
    EXPECT_EQ(save.levels[1].best_time, 7.25f);
    EXPECT_EQ(save.levels[1].best_serial, 2u);
}

// The samples are put in malloc'd storage, so that the run can be given to ghost_run_free like one
// filled by the parser. The caller must do that once it is finished with the run. The count grows
// with each copy and ends equal to the capacity.
GhostRun ghost(const std::vector<GhostSample>& samples) {
    GhostRun run = {0, 0, nullptr};
    run.samples = (GhostSample*)malloc(samples.size() * sizeof(GhostSample));
    run.capacity = samples.size();
    for (const GhostSample& s : samples) {
        run.samples[run.n_samples++] = s;
    }
    return run;
}

TEST(GhostText, SamplesWrittenReadBackExactly) {
    // Covers the edges of a sample: sprites 0 and 24 are the ends of the accepted range, two
    // samples share one time, which is allowed because time may stand still but not go back, and
    // the coordinates run from a thousandth to 2 to the power 24. The -0.0 is compared by value,
    // and since -0 equals 0 its sign is not tested.
    GhostRun run = ghost({{0.0f, {64.0f, 456.0f}, 4, 0},
                          {0.0166669991f, {64.1736145f, -456.583374f}, 5, 1},
                          {0.0166669991f, {1e-3f, 16777216.0f}, 24, 0},
                          {599.9990234375f, {-0.0f, 3.0f}, 0, 1}});
    for (const char separator : {' ', '\n'}) {
        // The first call, with no buffer, only measures. The length leaves out the terminating
        // NUL, so the string is made one byte longer for the second call and cut back afterwards,
        // or the NUL would be parsed as part of the text.
        const size_t needed = ghost_run_format_samples(&run, separator, nullptr, 0);
        std::string text(needed + 1, '\0');
        EXPECT_EQ(ghost_run_format_samples(&run, separator, text.data(), text.size()), needed);
        text.resize(needed);
        // The first sample is 11 characters, "0,64,456,4r", and the twelfth is the separator. A
        // flip_x of 0 is written as r, and a nonzero one as l.
        EXPECT_EQ(text.substr(0, 12), std::string("0,64,456,4r") + separator);
        // The parser allocates the samples for this empty run itself, so each pass of the loop
        // frees its own.
        GhostRun back = {0, 0, nullptr};
        char error[128] = {};
        ASSERT_TRUE(ghost_run_parse_samples(&back, text.data(), text.size(), error, sizeof error))
            << error << ": " << text;
        ASSERT_EQ(back.n_samples, run.n_samples);
        for (size_t i = 0; i < run.n_samples; ++i) {
            EXPECT_EQ(back.samples[i].time, run.samples[i].time) << i;
            EXPECT_EQ(back.samples[i].position.x, run.samples[i].position.x) << i;
            EXPECT_EQ(back.samples[i].position.y, run.samples[i].position.y) << i;
            EXPECT_EQ(back.samples[i].sprite, run.samples[i].sprite) << i;
            EXPECT_EQ(back.samples[i].flip_x, run.samples[i].flip_x) << i;
        }
        ghost_run_free(&back);
    }
    ghost_run_free(&run);
}

TEST(GhostText, RefusesEveryMalformedSample) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Some of these would pass a lenient number reader: strtof takes both "inf" and "0x10". Sprite
    // 25 is one past the last. In the ninth text the times run 0, 1, 0.5, so the third sample is
    // the one named, after two good ones have been read.
    const Case cases[] = {
        {"0,1,2", "sample 1: expected TIME,X,Y,<sprite 0 to 24>l|r"},
        {"0,1,2,3,4r", "sample 1: expected"},
        {"0,1,2,r", "sample 1: expected"},
        {"0,1,2,3u", "sample 1: expected"},
        {"0,1,2,25r", "sample 1: expected"},
        {"-1,1,2,3r", "sample 1: expected"},
        {"0,inf,2,3r", "sample 1: expected"},
        {"0,1,0x10,3r", "sample 1: expected"},
        {"0,1,2,3r 1,1,2,3r 0.5,1,2,3r", "sample 3: its time goes back"},
        {"0,1,2,3r ,1,2,3r", "sample 2: expected"},
    };
    for (const Case& c : cases) {
        // The run starts with one sample, so the count of 0 below proves that a refusal empties
        // it, both of what it held before and of good samples read ahead of the bad one.
        GhostRun run = ghost({{0.0f, {1.0f, 2.0f}, 3, 0}});
        char error[128] = {};
        EXPECT_FALSE(ghost_run_parse_samples(&run, c.text, strlen(c.text), error, sizeof error))
            << c.text;
        EXPECT_EQ(std::string(error).substr(0, strlen(c.error)), c.error) << c.text;
        EXPECT_EQ(run.n_samples, 0u) << c.text << ": a refused text leaves no samples";
        ghost_run_free(&run);
    }
}

TEST(GhostRunSample, IsTheLastAtOrBeforeTheTimeAndNoneOutsideTheRun) {
    GhostRun run = ghost({{0.0f, {0.0f, 0.0f}, 4, 0},
                          {0.5f, {5.0f, 0.0f}, 5, 0},
                          {0.5f, {6.0f, 0.0f}, 5, 0},
                          {1.0f, {10.0f, 0.0f}, 6, 1}});
    struct Case {
        float time;
        float x; // of the sample shown; NAN for none
    };
    // At 0.499 the sample at 0 is still the latest, so x is 0. At 0.5 two samples share the time
    // and the later one wins, so x is 6, not 5. The end is inclusive: 1.0 gives the last sample,
    // while 1.0001 gives none, so a ghost is not held at its last position once its run is over.
    const Case cases[] = {
        {-0.001f, NAN}, {0.0f, 0.0f},  {0.499f, 0.0f}, {0.5f, 6.0f},
        {0.75f, 6.0f},  {1.0f, 10.0f}, {1.0001f, NAN},
    };
    for (const Case& c : cases) {
        const GhostSample* sample = ghost_run_sample_at(&run, c.time);
        // NaN compares unequal to everything, itself included, so the marker for "no sample" has
        // to be tested with isnan.
        if (isnan(c.x)) {
            EXPECT_EQ(sample, nullptr) << "at " << c.time;
        } else {
            ASSERT_NE(sample, nullptr) << "at " << c.time;
            EXPECT_EQ(sample->position.x, c.x) << "at " << c.time;
        }
    }
    GhostRun none = {0, 0, nullptr};
    EXPECT_EQ(ghost_run_sample_at(&none, 0.0f), nullptr);
    ghost_run_free(&run);
}

// A finished run as the menu stores it: the target is the run's own time even when slower; the
// best only falls; every run counts.
TEST(SaveFinishRun, KeepsTheTargetTheCountAndTheBest) {
    Save save = empty_save();
    GhostRun run = ghost({{0.0f, {1.0f, 2.0f}, 4, 0}, {42.5f, {3.0f, 4.0f}, 5, 1}});
    // The best is still -1 here, which is less than 42.5. A plain "is it faster" comparison would
    // therefore turn the first run down; having no time must count as slower than any run.
    EXPECT_TRUE(save_finish_run(&save, LEVEL_ID_THREE, 42.5f, &run)) << "a first run is a best";
    EXPECT_EQ(save.levels[2].best_run.n_samples, 2u) << "with its ghost";
    // Passing no ghost with a slower run must leave the stored one alone, while passing none with
    // a new best, as the 40 second run does further down, must clear it. Otherwise the old best's
    // ghost would be shown for a time it did not run.
    EXPECT_FALSE(save_finish_run(&save, LEVEL_ID_THREE, 50.0f, nullptr));
    EXPECT_EQ(save.levels[2].target_time, 50.0f) << "the last run's time, though slower";
    EXPECT_EQ(save.levels[2].best_time, 42.5f);
    EXPECT_EQ(save.levels[2].best_run.n_samples, 2u) << "the best's ghost stays";
    EXPECT_FALSE(save_finish_run(&save, LEVEL_ID_THREE, 42.5f, nullptr)) << "a tie is no best";
    EXPECT_TRUE(save_finish_run(&save, LEVEL_ID_THREE, 40.0f, nullptr));
    EXPECT_EQ(save.levels[2].best_time, 40.0f);
    EXPECT_EQ(save.levels[2].best_run.n_samples, 0u) << "a best without a ghost has none";
    // The four runs are 42.5, 50, 42.5 and 40: the slower one and the tie count as well, although
    // the function returned false for them.
    EXPECT_EQ(save.levels[2].finished, 4u);
    EXPECT_EQ(save.levels[1].finished, 0u) << "another level is untouched";
    // _LEVEL_ID_COUNT_ is one past the last index of levels, so the function has to refuse it
    // before touching the array.
    EXPECT_FALSE(save_finish_run(&save, _LEVEL_ID_COUNT_, 1.0f, nullptr));
    ghost_run_free(&run);
    // The last best left a count of 0, which does not tell whether storage is still attached, so
    // the record's run is freed as well as the test's own.
    ghost_run_free(&save.levels[2].best_run);
}

TEST(LevelMeta, ReadsNameHintAndPar) {
    // Mixes line endings with and without a carriage return and puts in a blank line. The hint
    // keeps its inner spaces, since the value is the whole rest of the line and not just its first
    // word.
    const std::string text =
        "zelto-level-meta 1\nname Glide\r\nhint Hold Z in the air\n\npar 7.1001091\n";
    LevelMeta meta = {};
    char error[160] = {};
    ASSERT_TRUE(level_meta_parse(&meta, text.data(), text.size(), error, sizeof error)) << error;
    EXPECT_STREQ(meta.name, "Glide");
    EXPECT_STREQ(meta.hint, "Hold Z in the air");
    EXPECT_EQ(meta.par_time, 7.1001091f);
    // The header alone is a valid file. The same record is used again, so the checks also prove
    // that the name and par from the parse above are reset and do not linger.
    const std::string bare = "zelto-level-meta 1\n";
    ASSERT_TRUE(level_meta_parse(&meta, bare.data(), bare.size(), error, sizeof error)) << error;
    EXPECT_STREQ(meta.name, "");
    EXPECT_EQ(meta.par_time, LEVEL_META_NO_PAR);

    char path[64] = {};
    level_meta_path_of("umd0:/resources/levels/Level3.level", path, sizeof path);
    EXPECT_STREQ(path, "umd0:/resources/levels/Level3.meta");
}

TEST(LevelMeta, RefusesEveryMalformedFile) {
    const std::string head = "zelto-level-meta 1\n";
    struct Case {
        std::string text;
        const char* error;
    };
    // The lengths sit one past their limits: 25 characters for a name of at most 24, and 73 for a
    // hint of at most 72. The non-ASCII name is split into two literals because a hex escape takes
    // in every hex digit after it, so the "de" would otherwise become part of \xa4.
    const Case cases[] = {
        {"", "empty; not level metadata"},
        {"zelto-level-meta 2\n", "line 1: not level metadata: it must be 'zelto-level-meta 1'"},
        {head + "title Glide\n", "line 2: unknown line; expected name, hint or par"},
        {head + "name Glide\nname Again\n", "line 3: 'name' given twice"},
        {head + "name \n", "line 2: the name must be printable ASCII, at most 24 characters"},
        {head + "name " + std::string(25, 'n') + "\n", "line 2: the name must be printable ASCII"},
        {head + "name Gl\xc3\xa4"
                "de\n",
         "line 2: the name must be printable ASCII"},
        {head + "hint " + std::string(73, 'x') + "\n",
         "line 2: the hint must be printable ASCII, at most 72 characters"},
        {head + "par 0\n", "line 2: the par time must be seconds above 0, at most 599.999"},
        {head + "par 7s\n", "line 2: the par time must be seconds above 0"},
        {head + "par\n", "line 2: the par time must be seconds above 0"},
    };
    for (const Case& c : cases) {
        // Filled in beforehand so that the clearing shows. This is the opposite of
        // save_text_parse, which leaves its record as it was when it refuses a text.
        LevelMeta meta = {"kept", "kept", 1.0f};
        char error[160] = {};
        EXPECT_FALSE(level_meta_parse(&meta, c.text.data(), c.text.size(), error, sizeof error))
            << c.text;
        EXPECT_EQ(std::string(error).substr(0, strlen(c.error)), c.error) << c.text;
        EXPECT_STREQ(meta.name, "") << "a refused file leaves the record empty";
    }
}

TEST(ExtrasMedal, GoldAtParSilverWithin125BronzeWithin150) {
    struct Case {
        float time;
        float par;
        ExtrasMedal medal;
    };
    // With a par of 8 the limits are 8, 8 * 1.25 = 10 and 8 * 1.5 = 12, all exact in float and all
    // inclusive. nextafterf gives the very next float above each limit, which must already fall to
    // the medal below. SAVE_NO_TIME is -1, less than any par, so without a check of its own a
    // level never finished would earn gold.
    const Case cases[] = {
        {8.0f, 8.0f, EXTRAS_MEDAL_GOLD},
        {7.0f, 8.0f, EXTRAS_MEDAL_GOLD},
        {nextafterf(8.0f, 9.0f), 8.0f, EXTRAS_MEDAL_SILVER},
        {10.0f, 8.0f, EXTRAS_MEDAL_SILVER},
        {nextafterf(10.0f, 11.0f), 8.0f, EXTRAS_MEDAL_BRONZE},
        {12.0f, 8.0f, EXTRAS_MEDAL_BRONZE},
        {nextafterf(12.0f, 13.0f), 8.0f, EXTRAS_MEDAL_NONE},
        {SAVE_NO_TIME, 8.0f, EXTRAS_MEDAL_NONE},
        {5.0f, LEVEL_META_NO_PAR, EXTRAS_MEDAL_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extras_medal(c.time, c.par), c.medal) << c.time << " s against par " << c.par;
    }
}

TEST(ExtrasTime, IsShownAsTheClockShowsIt) {
    char text[32] = {};
    // The milliseconds are cut off, not rounded: 8.21679688 would round to .217 but is shown as
    // .216.
    extras_format_time(8.21679688f, text, sizeof text);
    EXPECT_STREQ(text, "0:08.216");
    extras_format_time(599.9990234375f, text, sizeof text);
    EXPECT_STREQ(text, "9:59.999");
    extras_format_time(0.0f, text, sizeof text);
    EXPECT_STREQ(text, "0:00.000");
    // A glyph takes 6 pixels, the last of them a gap that is dropped at the end of the text, so 25
    // glyphs are 149 wide. The dot is two bytes in UTF-8, and counting bytes would give 26 glyphs
    // and 155.
    EXPECT_EQ(extras_text_width("Z: start \xc2\xb7 arrows: choose", 1), 25 * 6 - 1)
        << "the middle dot is one glyph";
    // No glyphs means no trailing gap to drop, so the result is 0 and not -1. The scale multiplies
    // the finished width, gap removal included: "ab" is 11 wide at scale 1 and 22 at scale 2.
    EXPECT_EQ(extras_text_width("", 3), 0);
    EXPECT_EQ(extras_text_width("ab", 2), (2 * 6 - 1) * 2);
}

} // namespace

// A best run's splits are kept with it, each the very float, and read back; a save of format 2
// (before splits) still reads, with none.
TEST(SaveText, ABestRunsSplitsReadBackAndAnOlderSaveHasNone) {
    Save save = empty_save();
    save.serial = 2;
    save.levels[2] = SaveLevel{8.2167969f, 8.2167969f, 3, 2, {0, 0, nullptr}, 0, {}};
    const float splits[] = {2.48333335f, 4.5f, 5.96666718f, 7.30000019f};
    // The count is set apart from the values and must match the number copied, because the
    // formatter has only n_splits to tell it how many entries of the array are in use.
    save.levels[2].n_splits = 4;
    memcpy(save.levels[2].splits, splits, sizeof splits);
    // A best time with run 0 has no files on the stick, and here no splits either; the line must
    // still end with "splits -", as format 3 refuses a line without that part.
    save.levels[5] = SaveLevel{6.5f, 6.5f, 1, 0, {0, 0, nullptr}, 0, {}};
    const std::string text = format(save);
    EXPECT_NE(text.find("\nlevel 3 target 8.21679688 best 8.21679688 finished 3 run 2 splits "
                        "2.48333335,4.5,5.96666718,7.30000019\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nlevel 6 target 6.5 best 6.5 finished 1 run 0 splits -\n"),
              std::string::npos)
        << text;
    Save back = empty_save();
    bool_t newer = 1;
    char error[192] = {};
    ASSERT_TRUE(save_text_parse(text.data(), text.size(), &back, &newer, error, sizeof error))
        << error;
    ASSERT_EQ(back.levels[2].n_splits, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back.levels[2].splits[i], splits[i]) << "split " << i + 1;
    }
    EXPECT_EQ(back.levels[5].n_splits, 0u);
    EXPECT_EQ(format(back), text);

    const std::string old =
        "zelto-save 2\nserial 2\nlevel 3 target 8.5 best 8.5 finished 1 run 2\n";
    Save from_old = empty_save();
    from_old.levels[2].n_splits = 3; // whatever was there before is replaced
    ASSERT_TRUE(save_text_parse(old.data(), old.size(), &from_old, &newer, error, sizeof error))
        << error;
    EXPECT_EQ(from_old.levels[2].best_time, 8.5f);
    EXPECT_EQ(from_old.levels[2].n_splits, 0u);
}
