// The resource root of one build variant, compiled into its own copy of the loading state: every
// path begins with it, and the whole catalogue loads through the device it names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "assets/assets.h"
#include "platform/audio_kit.h"
#include "platform/host_audio.h"
#include "states/load_state.h"

namespace {

const char* const kFirstSpriteSubPath = "sprites/Character_Idle1.sprite";

// The root, taken from the expected first path rather than from the build's own setting.
std::string expected_root() {
    const std::string first = ZELTO_EXPECTED_FIRST_SPRITE;
    return first.substr(0, first.size() - strlen(kFirstSpriteSubPath));
}

void expect_rooted(const char* path, const std::string& root, const char* table, int row) {
    EXPECT_EQ(std::string(path).rfind(root, 0), 0u)
        << table << " row " << row << ": expected a path under " << root << ", got " << path;
}

TEST(ResourceRoot, FirstSpritePathIsTheVariants) {
    EXPECT_STREQ(sprite_load_data[0].path, ZELTO_EXPECTED_FIRST_SPRITE);
}

TEST(ResourceRoot, EveryPathBeginsWithTheRoot) {
    const std::string root = expected_root();
    for (int i = 0; i < (int)_SPRITE_ID_COUNT_; i++) {
        expect_rooted(sprite_load_data[i].path, root, "sprite_load_data", i);
    }
    for (int i = 0; i < (int)_SOUND_ID_COUNT_; i++) {
        expect_rooted(sound_load_data[i].path, root, "sound_load_data", i);
    }
    for (int i = 0; i < (int)_LEVEL_ID_COUNT_; i++) {
        expect_rooted(all_leveles[i].path, root, "all_leveles", i);
    }
}

// The built resources laid out where the variant's device finds them: the disc is the build's
// own folder; the memory stick gets a copy under PSP/GAME/compilation/.
std::string device_folder() {
    const std::string built = std::string(ZELTO_BINARY_DIR) + "/disc";
    if (strcmp(ZELTO_DEVICE_VARIABLE, "ZELTO_UMD0") == 0) {
        return built;
    }
    const std::string stick = std::string(ZELTO_BINARY_DIR) + "/tests/resource_root_ms0";
    const std::string resources = stick + "/PSP/GAME/compilation/resources";
    std::filesystem::remove_all(stick);
    std::filesystem::create_directories(resources);
    std::filesystem::copy(built + "/resources", resources,
                          std::filesystem::copy_options::recursive);
    return stick;
}

TEST(ResourceRoot, EverythingLoadsThroughTheVariantsDevice) {
    setenv(ZELTO_DEVICE_VARIABLE, device_folder().c_str(), 1);
    oslInit(0);
    oslInitAudioME(OSL_FMT_MP3);

    testing::internal::CaptureStdout();
    GameState game_state = {};
    load_state_init(&game_state);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, "") << "expected no load failures";
    for (int i = 0; i < (int)_SPRITE_ID_COUNT_; i++) {
        EXPECT_GT(all_sprites[i].meta.width, 0) << sprite_load_data[i].path;
        EXPECT_GT(all_sprites[i].meta.height, 0) << sprite_load_data[i].path;
    }
    for (int i = 0; i < (int)_SOUND_ID_COUNT_; i++) {
        EXPECT_NE(all_sounds[i].osl_data, nullptr) << sound_load_data[i].path;
    }
    host_audio_close();
}

} // namespace
