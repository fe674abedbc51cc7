// The levels' pictures in docs/levels/: each is what `zelto-level preview` draws of its map
// now, pixel for pixel, and every map has one. A picture that no longer matches says how to
// make it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "tools/picture/level_picture.h"

namespace {

namespace fs = std::filesystem;
using namespace programs;

const std::string source = ZELTO_SOURCE_DIR;
const std::string remake =
    "remake the pictures with `cmake --build --preset default --target level_pictures`";

// The maps' names (Level1, ...), sorted.
std::vector<std::string> names_in(const std::string& dir, const std::string& extension) {
    std::vector<std::string> names;
    // directory_iterator lists one folder without going into its subfolders, and throws when dir
    // does not exist.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        // The extension is compared with its dot, so callers pass ".tmj", not "tmj"; Level1.tmj
        // then gives the name Level1.
        if (entry.path().extension() == extension) {
            names.push_back(entry.path().stem().string());
        }
    }
    // A directory listing comes in no specified order. Without the sort, two folders holding the
    // same names could give lists that compare unequal.
    std::sort(names.begin(), names.end());
    return names;
}

std::string rgb_text(const uint8_t* p) {
    // A uint8_t sent to a stream prints as a character; std::to_string takes it as a number, so a
    // pixel reads as (255, 0, 10).
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
           ")";
}

class LevelPicture_ : public ::testing::TestWithParam<std::string> {};

TEST_P(LevelPicture_, IsWhatTheMapDrawsNow) {
    const std::string name = GetParam();
    const std::string map = "assets/levels/" + name + ".tmj";
    const std::string committed = "docs/levels/" + name + ".png";
    const std::string dir = work_dir_in("level_pictures", name);
    const std::string drawn = dir + "/" + name + ".png";
    // The scale must be the one the committed pictures were made at, or the size check below fails
    // for every map. The tool draws into dir, so docs/levels/ is only read.
    const ProgramRun run =
        run_program(ZELTO_LEVEL_TOOL, {}, dir,
                    {"preview", source + "/" + map, drawn, "--scale", ZELTO_LEVEL_PICTURE_SCALE});
    ASSERT_EQ(run.status, 0) << run.output;

    LevelPicture now;
    LevelPicture before;
    std::string error;
    ASSERT_TRUE(level_picture_read_png(drawn, &now, &error)) << error;
    ASSERT_TRUE(level_picture_read_png(source + "/" + committed, &before, &error))
        << error << "; " << remake;
    const std::string stale = committed + " no longer matches " + map + ": ";
    // The sizes must agree before the pixels are compared: the loop uses offsets into now.rgb to
    // index before.rgb as well.
    ASSERT_TRUE(now.width == before.width && now.height == before.height)
        << stale << "it is " << before.width << " x " << before.height << ", the map draws "
        << now.width << " x " << now.height << "; " << remake;
    for (size_t i = 0; i < now.rgb.size(); i += 3) {
        // The end of the range is &now.rgb[i] + 3 because at the last pixel an element i + 3 does
        // not exist.
        if (!std::equal(&now.rgb[i], &now.rgb[i] + 3, &before.rgb[i])) {
            // From byte offset to position: at width 100, i = 756 is pixel 252, which is column 52
            // of row 2. FAIL then returns, so only the first differing pixel is reported.
            const size_t pixel = i / 3;
            FAIL() << stale << "pixel (" << pixel % (size_t)now.width << ", "
                   << pixel / (size_t)now.width << ") is " << rgb_text(&before.rgb[i])
                   << ", the map draws " << rgb_text(&now.rgb[i]) << "; " << remake;
        }
    }
}

// The maps are listed when GoogleTest registers the tests, so a new .tmj gets its test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Levels, LevelPicture_,
                         ::testing::ValuesIn(names_in(source + "/assets/levels", ".tmj")),
                         [](const ::testing::TestParamInfo<std::string>& map) {
                             // GoogleTest takes only letters, digits and underscores in a test's
                             // name, so the maps' file names must keep to those.
                             return map.param;
                         });

TEST(LevelPictures, EveryMapHasItsPictureAndNoPictureIsLeftWithoutAMap) {
    EXPECT_EQ(names_in(source + "/docs/levels", ".png"),
              names_in(source + "/assets/levels", ".tmj"))
        << "docs/levels/ must hold one picture per map of assets/levels/; " << remake
        << ", and remove the pictures of maps that are gone";
}

// The run finder's picture of a run is the map's preview with the body's path drawn over it.
TEST(LevelPictures, ARunsPathIsDrawnOverThePreviewColouredBySpeed) {
    const std::string dir = work_dir_in("level_pictures", "trace");
    const ProgramRun preview =
        run_program(ZELTO_LEVEL_TOOL, {}, dir,
                    {"preview", source + "/assets/levels/Level1.tmj", dir + "/preview.png"});
    ASSERT_EQ(preview.status, 0) << preview.output;
    const ProgramRun trace =
        run_program(std::string(ZELTO_BINARY_DIR) + "/zelto-runfinder", {}, dir,
                    {"trace", "1", source + "/tests/runs/Level1.txt", "--every", "100000", "--png",
                     dir + "/path.png", "--disc", ZELTO_DISC_DIR});
    ASSERT_EQ(trace.status, 0) << trace.output;

    LevelPicture map;
    LevelPicture path;
    std::string error;
    ASSERT_TRUE(level_picture_read_png(dir + "/preview.png", &map, &error)) << error;
    ASSERT_TRUE(level_picture_read_png(dir + "/path.png", &path, &error)) << error;
    // Equal sizes let one offset name the same pixel in both pictures.
    ASSERT_EQ(path.width, map.width);
    ASSERT_EQ(path.height, map.height);
    size_t drawn = 0;
    size_t fast = 0; // red or yellow: the path at speed
    for (size_t i = 0; i < map.rgb.size(); i += 3) {
        // A pixel that is the same in both pictures is background; whatever differs is counted as
        // path.
        if (std::equal(&map.rgb[i], &map.rgb[i] + 3, &path.rgb[i])) {
            continue;
        }
        const uint8_t* p = &path.rgb[i];
        const int lo = std::min({p[0], p[1], p[2]});
        const int hi = std::max({p[0], p[1], p[2]});
        // A colour of the scale has channels far apart: (200, 60, 40) gives 160 and passes, the
        // greyish (120, 110, 100) gives 20 and fails.
        ASSERT_GT(hi - lo, 100) << "a pixel of the path that is not a colour of the speed scale: "
                                << rgb_text(p) << " at pixel " << i / 3;
        ++drawn;
        // Much red with little blue counts as fast: (255, 220, 0) does, (0, 80, 255) does not.
        fast += p[0] > 200 && p[2] < 60 ? 1 : 0;
    }
    // Level 1 is about 1,900 pixels wide, the path at least as long and two pixels wide.
    EXPECT_GT(drawn, 3000u);
    EXPECT_GT(fast, 0u) << "a run that reaches the goal has its fast stretches";
    EXPECT_LT(fast, drawn) << "and its slow ones";
}

} // namespace
