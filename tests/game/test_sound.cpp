// Sounds on the headless audio kit, which logs every play and stop with its frame and voice:
// the log is what a listener would have heard start and stop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_log_test.h"
#include "platform/audio_kit.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "utils/sound.h"

namespace {

// Checks sound loading, playing, stopping and looping by comparing the log of plays and stops with
// expected entries. For every test the fixture opens a log, writes two placeholder files and
// starts the audio kit. A test loads a Sound on a channel, drives it with sound_play and
// sound_stop, and uses a reported voice end plus one audio step to reach the point where a looping
// sound starts again. Each entry carries its frame, so an expected line has to be built in the
// frame where the event happens.
class SoundTest : public AudioLogTest {
  protected:
    void SetUp() override {
        open_log("sound");
        hit_path_ = dir_ + "/Chime_InRange.mp3";
        all_path_ = dir_ + "/Chime_All.mp3";
        std::ofstream(hit_path_) << "not decoded";
        std::ofstream(all_path_) << "not decoded";
        oslInit(0);
        oslInitAudioME(OSL_FMT_MP3);
    }

    // The once-a-frame audio step after the host reports the voice's sound at its end.
    static void end_voice(int voice) {
        // The end has to be reported before the audio step, because that step is what restarts a
        // looping sound. A plain sound has no end callback and just falls silent.
        host_audio_end(voice);
        oslAudioVSync();
    }

    std::string hit_path_;
    std::string all_path_;
};

typedef struct LoadCase_st {
    const char* name;
    bool file_exists;
    int channel;
    bool_t looping;
} LoadCase;

TEST_F(SoundTest, LoadStoresChannelAndLoopingEvenWhenItFails) {
    const LoadCase cases[] = {
        {"present, plain", true, 1, 0},
        {"present, looping", true, 2, 1},
        {"missing, plain", false, 1, 0},
        {"missing, looping", false, 2, 1},
    };
    for (const LoadCase& c : cases) {
        // 7 matches no channel or looping value in the table, so a load that returned early
        // without storing its arguments would show up, above all in the missing-file cases.
        Sound sound = {7, 0, nullptr};
        const std::string path = c.file_exists ? hit_path_ : dir_ + "/Missing.mp3";
        const bool_t loaded = sound_load(&sound, c.channel, c.looping, path.c_str());
        EXPECT_EQ(loaded, c.file_exists ? 1 : 0) << c.name;
        EXPECT_EQ(sound.osl_data != nullptr, c.file_exists) << c.name;
        EXPECT_EQ(sound.channel, c.channel) << c.name;
        EXPECT_EQ(sound.looping, c.looping) << c.name;
    }
}

TEST_F(SoundTest, ASoundThatFailedToLoadDoesNothing) {
    Sound sound = {};
    ASSERT_FALSE(sound_load(&sound, 1, 1, (dir_ + "/Missing.mp3").c_str()));
    sound_play(&sound);
    sound_stop(&sound);
    // The load asked for channel 1 with looping on, so if anything had started there, this end
    // would log a second play.
    end_voice(1);
    EXPECT_EQ(log(), std::vector<std::string>{}) << "expected nothing played or stopped";
}

TEST_F(SoundTest, APlainSoundPlaysOnceOnItsChannel) {
    Sound sound = {};
    ASSERT_TRUE(sound_load(&sound, 1, 0, hit_path_.c_str()));
    const std::string played = line("play", 1, hit_path_);
    sound_play(&sound);
    EXPECT_EQ(sound.osl_data->endCallback, nullptr) << "a plain sound keeps the kit's callback";

    end_voice(1);
    sound_stop(&sound); // the voice ended with the sound: nothing left to stop
    EXPECT_EQ(log(), std::vector<std::string>{played});
}

TEST_F(SoundTest, ALoopingSoundPlaysAgainEachTimeItEndsUntilStopped) {
    Sound sound = {};
    ASSERT_TRUE(sound_load(&sound, 2, 1, all_path_.c_str()));
    std::vector<std::string> expected = {line("play", 2, all_path_)};
    sound_play(&sound);
    EXPECT_EQ(sound.osl_data->endCallback, sound_loop);

    for (int i = 0; i < 3; i++) {
        // Moves to a new frame before each end, so the three repeats carry different frame numbers
        // and the expected line must be built inside the loop.
        sceDisplayWaitVblankStart();
        host_audio_end(2);
        oslAudioVSync();
        expected.push_back(line("play", 2, all_path_));
    }
    expected.push_back(line("stop", 2, all_path_));
    sound_stop(&sound);
    end_voice(2); // stopped: it has no end to reach
    sound_stop(&sound);
    EXPECT_EQ(log(), expected);
}

TEST_F(SoundTest, PlayingAgainWhilePlayingRestartsOnTheSameVoice) {
    Sound sound = {};
    ASSERT_TRUE(sound_load(&sound, 1, 0, hit_path_.c_str()));
    sound_play(&sound);
    sound_play(&sound);
    sound_stop(&sound);
    // The second play logs no stop of its own, and the single stop at the end shows that no second
    // voice was left running.
    EXPECT_EQ(log(),
              (std::vector<std::string>{line("play", 1, hit_path_), line("play", 1, hit_path_),
                                        line("stop", 1, hit_path_)}))
        << "expected one voice, restarted, then stopped once";
}

TEST_F(SoundTest, TheTwoChimesSoundTogetherOnTheirOwnChannels) {
    Sound hit = {};
    Sound all = {};
    ASSERT_TRUE(sound_load(&hit, 1, 0, hit_path_.c_str()));
    ASSERT_TRUE(sound_load(&all, 2, 1, all_path_.c_str()));
    sound_play(&all);
    sound_play(&hit);
    sound_stop(&hit);
    end_voice(2); // the looping one plays on: stopping the other left it alone
    EXPECT_EQ(log(),
              (std::vector<std::string>{line("play", 2, all_path_), line("play", 1, hit_path_),
                                        line("stop", 1, hit_path_), line("play", 2, all_path_)}));
}

TEST_F(SoundTest, SoundLoopRestartsOnTheVoiceItIsGivenAndKeepsIt) {
    Sound sound = {};
    ASSERT_TRUE(sound_load(&sound, 1, 0, hit_path_.c_str()));
    // Voice 3 differs from the channel 1 given at load, so the log shows that the restart follows
    // the argument and not the stored channel.
    EXPECT_EQ(sound_loop(sound.osl_data, 3), 1);
    EXPECT_EQ(log(), std::vector<std::string>{line("play", 3, hit_path_)});
}

TEST_F(SoundTest, EachPlayIsLoggedWithItsFrame) {
    Sound sound = {};
    ASSERT_TRUE(sound_load(&sound, 1, 0, hit_path_.c_str()));
    // A play is logged with a number one above the counter read here. The two waits below then put
    // the second play at first + 2.
    const uint32_t first = host_frame_number() + 1;
    sound_play(&sound);
    sceDisplayWaitVblankStart();
    sceDisplayWaitVblankStart();
    sound_play(&sound);
    const std::string tail = " play 1 " + hit_path_;
    EXPECT_EQ(log(), (std::vector<std::string>{std::to_string(first) + tail,
                                               std::to_string(first + 2) + tail}));
}

} // namespace
