// The headless audio kit's own rules: its set-up order, the voices it accepts, how an end
// reaches the end callback, and its log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_log_test.h"
#include "platform/audio_kit.h"
#include "platform/host.h"
#include "platform/host_audio.h"

namespace {

class HeadlessKitTest : public AudioLogTest {
  protected:
    void SetUp() override {
        open_log("audio_kit_headless");
        mp3_path_ = dir_ + "/chime.mp3";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // any load. Loads of this file succeed below, which shows that the headless kit does not
        // decode it.
        std::ofstream(mp3_path_) << "not decoded";
        host_audio_close(); // each test opens the kit itself
    }

    // The order matters: loading is refused until both calls have been made.
    static void open_kit() {
        oslInit(0);
        oslInitAudioME(OSL_FMT_MP3);
    }

    // Hides the base class's three-argument version and fills in the one sound file these tests
    // use.
    std::string line(const char* event, int voice) const {
        return AudioLogTest::line(event, voice, mp3_path_);
    }

    std::string mp3_path_;
};

TEST_F(HeadlessKitTest, LoadingNeedsTheKitAndMp3DecodingSetUpFirst) {
    // Capturing starts before the first refusal and ends after the successful load, so the message
    // may come from either refused load.
    testing::internal::CaptureStderr();
    EXPECT_EQ(oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM), nullptr)
        << "expected no sound before oslInit";
    oslInit(0);
    EXPECT_EQ(oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM), nullptr)
        << "expected no sound before oslInitAudioME";
    oslInitAudioME(OSL_FMT_MP3);
    EXPECT_NE(oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("MP3 loading is not set up"), std::string::npos) << said;
}

TEST_F(HeadlessKitTest, OnlyStreamedLoadingIsAccepted) {
    open_kit();
    testing::internal::CaptureStderr();
    EXPECT_EQ(oslLoadSoundFileMP3(mp3_path_.c_str(), 0), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("only streamed"), std::string::npos) << said;
    // A null path yields no sound. This runs after the capture has ended, so its output is not
    // checked.
    EXPECT_EQ(oslLoadSoundFileMP3(nullptr, OSL_FMT_STREAM), nullptr);
}

TEST_F(HeadlessKitTest, AVoiceOutOfRangeIsRefused) {
    open_kit();
    OSL_SOUND* const sound = oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr);
    // Valid voices run from 0 to OSL_VOICE_COUNT - 1, so the first two values lie just outside
    // either end.
    const int voices[] = {-1, OSL_VOICE_COUNT, 1000};
    for (const int voice : voices) {
        // A capture per voice keeps the messages apart. Within one, a message from either the play
        // or the end call satisfies the check.
        testing::internal::CaptureStderr();
        oslPlaySound(sound, voice);
        host_audio_end(voice);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string expected = "voice " + std::to_string(voice) + " is out of range";
        EXPECT_NE(said.find(expected), std::string::npos)
            << "expected \"" << expected << "\", got \"" << said << "\"";
    }
    oslPlaySound(sound, 0);
    oslPlaySound(sound, OSL_VOICE_COUNT - 1);
    // Comparing the whole log also shows that the refused plays left no line in it.
    EXPECT_EQ(log(), (std::vector<std::string>{line("play", 0), line("play", OSL_VOICE_COUNT - 1)}))
        << "expected only the first and the last voice to play";
}

// The end callback gets only the sound and the voice, so its results go through these globals.
// They outlive a test, so each test that checks end_calls sets it to 0 first.
int end_calls = 0;
int end_voice = -1;
// What record_end answers: 1 keeps the voice playing after its end, 0 lets it go idle.
int keep_playing = 0;

int record_end(OSL_SOUND*, int voice) {
    end_calls++;
    end_voice = voice;
    return keep_playing;
}

TEST_F(HeadlessKitTest, TheEndReachesTheCallbackInTheFramesAudioStep) {
    open_kit();
    OSL_SOUND* const sound = oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr);
    sound->endCallback = record_end;
    end_calls = 0;
    keep_playing = 1;

    oslPlaySound(sound, 4);
    // Only notes that the voice has ended; the callback runs later, from oslAudioVSync.
    host_audio_end(4);
    EXPECT_EQ(end_calls, 0) << "expected the end to wait for oslAudioVSync";
    oslAudioVSync();
    EXPECT_EQ(end_calls, 1);
    EXPECT_EQ(end_voice, 4);
    oslAudioVSync();
    EXPECT_EQ(end_calls, 1) << "expected each end handed on once";

    // Kept playing: the next end comes again. Then the callback lets the voice go.
    keep_playing = 0;
    // Voice 4 is still playing without a new oslPlaySound, because the callback answered 1 last
    // time. This end is therefore handed on too, and the answer 0 then frees the voice.
    host_audio_end(4);
    oslAudioVSync();
    EXPECT_EQ(end_calls, 2);
    host_audio_end(4);
    oslAudioVSync();
    EXPECT_EQ(end_calls, 2) << "expected the voice idle once the callback answered 0";
}

TEST_F(HeadlessKitTest, AStoppedOrRestartedSoundHasNotReachedItsEnd) {
    open_kit();
    OSL_SOUND* const sound = oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr);
    sound->endCallback = record_end;
    end_calls = 0;

    oslPlaySound(sound, 1);
    // Leaves an end pending that the restart below must discard, or the next oslAudioVSync would
    // report it for a sound that has just begun.
    host_audio_end(1);
    oslPlaySound(sound, 1); // restarted before the frame's audio step
    oslAudioVSync();
    oslPlaySound(sound, 1);
    oslStopSound(sound);
    // The stop has already left the voice idle, so there is nothing here to end.
    host_audio_end(1);
    oslAudioVSync();
    EXPECT_EQ(end_calls, 0);
}

TEST_F(HeadlessKitTest, SoundsOfAClosedKitPlayNothingAfterItOpensAgain) {
    open_kit();
    OSL_SOUND* const old_sound = oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM);
    ASSERT_NE(old_sound, nullptr);
    host_audio_close();
    open_kit();
    // The handle dates from before the close, and opening the kit again does not revive it: the
    // play is ignored and not logged.
    oslPlaySound(old_sound, 1);
    EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(HeadlessKitTest, WithoutALogTheKitStillPlays) {
    // Must come before open_kit, since oslInit is where the log setting takes effect.
    unsetenv("ZELTO_AUDIO_LOG");
    open_kit();
    OSL_SOUND* const sound = oslLoadSoundFileMP3(mp3_path_.c_str(), OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr);
    oslPlaySound(sound, 1);
    oslStopSound(sound);
    EXPECT_FALSE(std::filesystem::exists(log_path_));
}

TEST_F(HeadlessKitTest, AnUnwritableLogEndsTheProgramWithAClearError) {
    // The folders in this path do not exist, so the log file cannot be created. The final 1
    // replaces any value already set.
    setenv("ZELTO_AUDIO_LOG", (dir_ + "/no/such/folder/audio.log").c_str(), 1);
    // The death test runs oslInit in a child process, so the exit with code 2 does not end the
    // test run. The pattern is matched against the child's standard error.
    EXPECT_EXIT(oslInit(0), testing::ExitedWithCode(2),
                "ZELTO_AUDIO_LOG: cannot write .*audio.log");
}

} // namespace
