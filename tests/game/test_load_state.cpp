// The asset catalogue and the loading state: the tables, and start-up loading from the built
// disc, from a disc holding one sprite, and from an empty one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "graphics/screen_buffer.h"
#include "platform/audio_kit.h"
#include "platform/common/replay_host.h"
#include "platform/host_audio.h"
#include "states/load_state.h"

namespace {

// The sub-paths under the resource root, in SpriteID order.
const char* const kSpriteFiles[_SPRITE_ID_COUNT_] = {
    "sprites/Character_Idle1.sprite",   "sprites/Character_Idle2.sprite",
    "sprites/Character_Run1.sprite",    "sprites/Character_Run2.sprite",
    "sprites/Character_Jump.sprite",    "sprites/Character_Fall.sprite",
    "sprites/Character_Swing.sprite",   "sprites/Objective_Default.sprite",
    "sprites/Objective_InRange.sprite", "sprites/Objective_Active1.sprite",
    "sprites/Objective_Active3.sprite", "sprites/Goal_Inactive.sprite",
    "sprites/Goal_Active.sprite",       "sprites/Number_0.sprite",
    "sprites/Number_1.sprite",          "sprites/Number_2.sprite",
    "sprites/Number_3.sprite",          "sprites/Number_4.sprite",
    "sprites/Number_5.sprite",          "sprites/Number_6.sprite",
    "sprites/Number_7.sprite",          "sprites/Number_8.sprite",
    "sprites/Number_9.sprite",          "sprites/MenuButton_Off.sprite",
    "sprites/MenuButton_On.sprite",
};

// One expected row of sound_load_data. file holds the path below the resource root, so a row has
// to go through rooted before it is compared with the table.
typedef struct SoundRow_st {
    int channel;
    SoundID sound_id;
    const char* file;
} SoundRow;

// Row order is the order in which missing sounds are reported, as the message tests add row 0
// before row 1. Channels start at 1 while the rows start at 0.
const SoundRow kSoundRows[_SOUND_ID_COUNT_] = {
    {1, SOUND_ID_CHIME_HIT, "sounds/Chime_InRange.mp3"},
    {2, SOUND_ID_CHIME_ALL, "sounds/Chime_All.mp3"},
};

// Plain concatenation with no separator added, so ZELTO_RESOURCE_ROOT has to end in a slash for
// the sub-path to land below it.
std::string rooted(const char* sub_path) {
    return std::string(ZELTO_RESOURCE_ROOT) + sub_path;
}

TEST(AssetTables, SpritesInIdentifierOrderWithTheirFiles) {
    // The index stands for the identifier on both sides, so a row inserted or swapped in only one
    // of the two tables fails from that row on. The path is compared by content, since rooted
    // returns a std::string.
    for (int i = 0; i < (int)_SPRITE_ID_COUNT_; i++) {
        EXPECT_EQ(sprite_load_data[i].sprite_id, (SpriteID)i) << "row " << i;
        EXPECT_EQ(sprite_load_data[i].path, rooted(kSpriteFiles[i])) << "row " << i;
    }
}

// Pins the one row whose identifier and file number differ: identifier 10 ends in 2, its file in
// 3. Renaming either to match the other breaks this test.
TEST(AssetTables, TheSecondActiveObjectiveFrameIsActive3) {
    const SpriteLoadData& row = sprite_load_data[SPRITE_ID_OBJECTIVE_ACTIVE_2];
    EXPECT_EQ(row.sprite_id, SPRITE_ID_OBJECTIVE_ACTIVE_2);
    EXPECT_EQ(row.path, rooted("sprites/Objective_Active3.sprite"));
}

TEST(AssetTables, SoundsWithTheirChannelsAndFiles) {
    for (int i = 0; i < (int)_SOUND_ID_COUNT_; i++) {
        EXPECT_EQ(sound_load_data[i].channel, kSoundRows[i].channel) << "row " << i;
        EXPECT_EQ(sound_load_data[i].sound_id, kSoundRows[i].sound_id) << "row " << i;
        EXPECT_EQ(sound_load_data[i].path, rooted(kSoundRows[i].file)) << "row " << i;
    }
}

TEST(AssetTables, LevelNIsLevelIdNMinusOne) {
    // File names count from 1 and the table from 0: n = 14 checks all_leveles[13] against a path
    // ending in Level14.level.
    for (int n = 1; n <= (int)_LEVEL_ID_COUNT_; n++) {
        const std::string expected = rooted("levels/Level") + std::to_string(n) + ".level";
        EXPECT_EQ(all_leveles[n - 1].path, expected) << "level " << n;
    }
}

// A replay keeps the hashes of the level files the game loads, and of no other file in the level
// folder: the two lists must be the same.
TEST(AssetTables, AReplayHashesExactlyTheLevelFilesTheGameLoads) {
    // The order must match as well as the names, because entry id of one list is compared with
    // entry id of the other. The size is asserted first so that hashed is not indexed past its
    // end.
    const std::vector<std::string> hashed = replay_level_files();
    ASSERT_EQ(hashed.size(), (size_t)_LEVEL_ID_COUNT_);
    for (int id = 0; id < (int)_LEVEL_ID_COUNT_; ++id) {
        const std::string path = all_leveles[id].path;
        const std::string expected = "levels/" + hashed[(size_t)id];
        // Only the tail is compared, as the table's path also carries the resource root. The
        // length test must come first: the sizes are unsigned, so for a shorter path the
        // subtraction would wrap and compare would throw std::out_of_range.
        EXPECT_TRUE(path.size() >= expected.size() &&
                    path.compare(path.size() - expected.size(), expected.size(), expected) == 0)
            << "level " << id + 1 << ": expected a path ending in " << expected << ", got " << path;
    }
}

TEST(AssetTables, IdentifiersHaveTheirFixedValues) {
    typedef struct IdCase_st {
        const char* name;
        uint32_t value;
        uint32_t expected;
    } IdCase;
    // These values are also positions in kSpriteFiles: Number_0 is entry 13 and Number_9 entry 22.
    // Adding a sprite before them shifts every later value, and both tables have to follow.
    const IdCase cases[] = {
        {"SPRITE_ID_OBJECTIVE_ACTIVE_2", SPRITE_ID_OBJECTIVE_ACTIVE_2, 10},
        {"SPRITE_ID_NUMBER_0", SPRITE_ID_NUMBER_0, 13},
        {"SPRITE_ID_NUMBER_9", SPRITE_ID_NUMBER_9, 22},
        {"SPRITE_ID_MENU_ON", SPRITE_ID_MENU_ON, 24},
        {"_SPRITE_ID_COUNT_", _SPRITE_ID_COUNT_, 25},
        {"SOUND_ID_CHIME_ALL", SOUND_ID_CHIME_ALL, 1},
        {"_SOUND_ID_COUNT_", _SOUND_ID_COUNT_, 2},
        {"LEVEL_ID_FOURTEEN", LEVEL_ID_FOURTEEN, 13},
        {"_LEVEL_ID_COUNT_", _LEVEL_ID_COUNT_, 14},
    };
    for (const IdCase& c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
}

// A sprite file's content, to compare a loaded sprite with.
typedef struct SpriteFile_st {
    int32_t width;
    int32_t height;
    // Everything after the 8-byte header, four bytes to a pixel: a 2 by 3 sprite has 24 bytes
    // here.
    std::vector<unsigned char> pixels;
} SpriteFile;

// A file that can't be opened yields no bytes, and one shorter than the header is treated alike:
// width and height stay 0, which expect_sprite_from reports as unreadable.
SpriteFile read_sprite_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    SpriteFile sprite = {0, 0, {}};
    if (bytes.size() >= 8) {
        memcpy(&sprite.width, bytes.data(), 4);
        memcpy(&sprite.height, bytes.data() + 4, 4);
        sprite.pixels.assign(bytes.begin() + 8, bytes.end());
    }
    return sprite;
}

// A failed ASSERT returns from this helper only; the calling test carries on with its next
// statement.
void expect_sprite_from(const Sprite& sprite, const std::string& file_path) {
    const SpriteFile file = read_sprite_file(file_path);
    ASSERT_GT(file.width, 0) << "unreadable " << file_path;
    EXPECT_EQ(sprite.meta.width, file.width) << file_path;
    EXPECT_EQ(sprite.meta.height, file.height) << file_path;
    ASSERT_NE(sprite.bitmap, nullptr) << file_path;
    // Checks the reference file against its own header, before its byte count is used as the
    // length of the comparison.
    ASSERT_EQ(file.pixels.size(), (size_t)file.width * (size_t)file.height * 4) << file_path;
    EXPECT_EQ(memcmp(sprite.bitmap, file.pixels.data(), file.pixels.size()), 0)
        << "expected the pixels of " << file_path;
}

// Loading fills the globals all_sprites and all_sounds and finds its files through environment
// variables, all of which outlive a test. The fixture therefore gives each test its own folder and
// resets the tables afterwards.
class LoadStateTest : public testing::Test {
  protected:
    void SetUp() override {
        built_disc_ = std::string(ZELTO_BINARY_DIR) + "/disc";
        const testing::TestInfo* const info = testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = std::string(ZELTO_BINARY_DIR) + "/tests/load_state/" + info->name();
        // Leftovers from an earlier run would make an empty disc seem to hold sprites, and
        // copy_file throws when its target already exists.
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        // Both calls come before load_from, whose load_state_init loads the MP3 files of
        // kSoundRows.
        oslInit(0);
        oslInitAudioME(OSL_FMT_MP3);
    }

    void TearDown() override {
        for (Sprite& sprite : all_sprites) {
            // free accepts the null bitmap of a sprite that failed to load. Clearing the entry
            // afterwards leaves no dangling pointer for the next test.
            free(sprite.bitmap);
            sprite = {};
        }
        for (Sound& sound : all_sounds) {
            sound = {};
        }
        host_audio_close();
        // The variable would otherwise still name this test's scratch folder for later tests in
        // the same process.
        setenv("ZELTO_UMD0", built_disc_.c_str(), 1);
    }

    // Start-up loading from the given disc folder; what it printed.
    static std::string load_from(const std::string& disc) {
        // Both variables get the same folder, so the caller needn't know which device the build's
        // root names.
        setenv("ZELTO_UMD0", disc.c_str(), 1);
        setenv("ZELTO_MS0", disc.c_str(), 1);
        GameState game_state = {};
        testing::internal::CaptureStdout();
        load_state_init(&game_state);
        return testing::internal::GetCapturedStdout();
    }

    // The exact text of one failure, newline included. Tests join these in table order and compare
    // the whole output, so any additional print fails them too.
    static std::string sprite_message(int id) {
        return "Sprite " + rooted(kSpriteFiles[id]) + " couldn't be loaded\n";
    }

    static std::string sound_message(int id) {
        return "Sound " + rooted(kSoundRows[id].file) + " couldn't be loaded\n";
    }

    std::string built_disc_;
    std::string scratch_;
};

TEST_F(LoadStateTest, TheBuiltDiscLoadsEverythingWithoutAWord) {
    // The comparisons below read from resources/ under the built disc, which fits only a root on
    // umd0:/.
    if (strncmp(ZELTO_RESOURCE_ROOT, "umd0:/", 6) != 0) {
        GTEST_SKIP() << "the built disc is the disc variant's";
    }
    // Silence alone would not show that the right files were loaded, so pixels, sizes and channels
    // are checked afterwards.
    EXPECT_EQ(load_from(built_disc_), "");
    for (int i = 0; i < (int)_SPRITE_ID_COUNT_; i++) {
        expect_sprite_from(all_sprites[i], built_disc_ + "/resources/" + kSpriteFiles[i]);
    }
    for (int i = 0; i < (int)_SOUND_ID_COUNT_; i++) {
        EXPECT_NE(all_sounds[i].osl_data, nullptr) << kSoundRows[i].file;
        EXPECT_EQ(all_sounds[i].channel, kSoundRows[i].channel) << kSoundRows[i].file;
        EXPECT_EQ(all_sounds[i].looping, 0) << "expected the chimes loaded without looping";
    }
}

// The memory stick's root lies under PSP/GAME/compilation/ of its folder, the disc's directly
// under the disc folder: a scratch folder gets whichever the build's root names.
std::string resources_under(const std::string& folder) {
    const std::string root = ZELTO_RESOURCE_ROOT;
    // Skips the device name and the two characters of ":/". A root of "dev:/a/b/" has the colon at
    // 3, so the rest from 5 is "a/b/", and its final slash lets callers append a name directly.
    const std::string inside = root.substr(root.find(":/") + 2);
    return folder + "/" + inside;
}

TEST_F(LoadStateTest, TheSecondActiveObjectiveFrameLoadsFromActive3) {
    const std::string sprites = resources_under(scratch_) + "sprites";
    std::filesystem::create_directories(sprites);
    const std::string source = built_disc_ + "/resources/sprites/Objective_Active3.sprite";
    std::filesystem::copy_file(source, sprites + "/Objective_Active3.sprite");

    std::string expected;
    for (int i = 0; i < (int)_SPRITE_ID_COUNT_; i++) {
        // One sprite is present, so 24 sprite messages are expected, followed by the two sound
        // messages.
        if (i != SPRITE_ID_OBJECTIVE_ACTIVE_2) {
            expected += sprite_message(i);
        }
    }
    expected += sound_message(0) + sound_message(1);
    EXPECT_EQ(load_from(scratch_), expected);
    expect_sprite_from(all_sprites[SPRITE_ID_OBJECTIVE_ACTIVE_2], source);
    // The neighbouring frame stays empty, so the copied file was used for its own row only.
    EXPECT_EQ(all_sprites[SPRITE_ID_OBJECTIVE_ACTIVE_1].meta.width, 0);
}

TEST_F(LoadStateTest, AnEmptyDiscIsReportedAssetByAssetInTableOrder) {
    std::string expected;
    for (int i = 0; i < (int)_SPRITE_ID_COUNT_; i++) {
        expected += sprite_message(i);
    }
    expected += sound_message(0) + sound_message(1);
    EXPECT_EQ(load_from(scratch_), expected);

    for (int i = 0; i < (int)_SPRITE_ID_COUNT_; i++) {
        EXPECT_EQ(all_sprites[i].meta.width, 0) << kSpriteFiles[i];
        EXPECT_EQ(all_sprites[i].meta.height, 0) << kSpriteFiles[i];
        EXPECT_EQ(all_sprites[i].bitmap, nullptr) << kSpriteFiles[i];
    }
    for (int i = 0; i < (int)_SOUND_ID_COUNT_; i++) {
        EXPECT_EQ(all_sounds[i].osl_data, nullptr) << kSoundRows[i].file;
        // The channel is filled in even when the sound's data could not be loaded.
        EXPECT_EQ(all_sounds[i].channel, kSoundRows[i].channel) << kSoundRows[i].file;
    }
}

TEST_F(LoadStateTest, UpdateMovesToTheMenuAndDrawLeavesTheScreenAlone) {
    GameState game_state = {};
    game_state.state_id = GAME_STATE_LOAD;
    load_state_update(&game_state);
    EXPECT_EQ(game_state.state_id, GAME_STATE_MENU);
    EXPECT_EQ(game_state.skip_frame, 0) << "the loading frame is drawn, as white";

    screen_buffer_init();
    const Color white = {255, 255, 255, 255};
    screen_buffer_clear(&white);
    // A copy rather than a pointer, since load_state_draw could write to the same global buffer.
    const std::vector<Color> before(draw_buffer, draw_buffer + BUFFER_WIDTH * SCREEN_HEIGHT);
    load_state_draw(&game_state);
    EXPECT_EQ(memcmp(before.data(), draw_buffer, before.size() * sizeof(Color)), 0)
        << "expected the loading state to draw nothing";
}

} // namespace
