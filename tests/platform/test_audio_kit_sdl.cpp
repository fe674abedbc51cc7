// The audio kit on SDL2_mixer, playing the game's chimes into SDL's disk audio driver, which
// writes the mixed output to a file at the pace of a real device: the file is what a listener
// would have heard. Each test opens the kit on its own file, plays, runs the once-a-frame step
// at 60 Hz for a second or so, closes the kit and reads the file back.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_kit.h"
#include "platform/host_audio.h"
#include "platform/kernel.h"
#include "utils/sound.h"

// What the program declares about itself; the SDL backend names its window after it.
extern const SceModuleInfo module_info = {"Zelto audio kit test", 0, 1, 1};
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

namespace {

const char* const kInRangePath = "umd0:/resources/sounds/Chime_InRange.mp3";
const char* const kAllPath = "umd0:/resources/sounds/Chime_All.mp3";

typedef std::chrono::steady_clock Clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The kit's once-a-frame step, 60 times a second, for the given time.
void run_frames(double seconds) {
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < seconds) {
        oslAudioVSync();
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
}

// One channel of 16-bit samples. With one voice at the kit's full volume the mixer's output is
// the chime's own samples, and with two it is their sum, so recordings are compared exactly;
// silence is every sample 0, which is what the mixer writes while no voice plays.
typedef std::vector<int16_t> Samples;

typedef struct Recording_st {
    Samples left;
    Samples right;
    int rate;
} Recording;

// The index of the first sample that is not 0, from the given one on; size() when none is.
size_t first_sound(const Samples& samples, size_t from) {
    size_t i = from;
    while (i < samples.size() && samples[i] == 0) {
        i++;
    }
    return i;
}

bool silent(const Samples& samples, size_t from) {
    return first_sound(samples, from) == samples.size();
}

// How many samples of the recording, from the given one on, are the chime's from its start.
size_t matching(const Samples& recording, size_t at, const Samples& chime) {
    size_t n = 0;
    while (n < chime.size() && at + n < recording.size() && recording[at + n] == chime[n]) {
        n++;
    }
    return n;
}

// Where the chime starts in the recording, when the first sound from `from` on is its first.
size_t chime_start(const Samples& recording, size_t from, const Samples& chime) {
    const size_t heard = first_sound(recording, from);
    const size_t lead = first_sound(chime, 0); // the decoded chime may begin with zeros
    return heard >= lead ? heard - lead : 0;
}

double seconds(size_t samples, int rate) {
    return (double)samples / rate;
}

// Samples a second in the open mixer.
int mixer_rate() {
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    return Mix_QuerySpec(&rate, &format, &channels) != 0 ? rate : 44100;
}

// Counts the ends handed to it and where they were handed, and keeps nothing playing.
typedef struct EndCounter_st {
    int ends;
    bool off_main_thread;
    double last_end; // seconds after the start of the test, when ends > 0
} EndCounter;

EndCounter end_counter = {};
std::thread::id main_thread;
Clock::time_point test_start;

int count_end(OSL_SOUND*, int) {
    end_counter.ends++;
    end_counter.off_main_thread |= std::this_thread::get_id() != main_thread;
    end_counter.last_end = seconds_since(test_start);
    return 0;
}

class SdlAudioKit : public testing::Test {
  protected:
    void SetUp() override {
        const testing::TestInfo* const info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        const std::string dir = std::string(ZELTO_BINARY_DIR) + "/tests/audio_kit_sdl";
        std::filesystem::create_directories(dir);
        disk_file_ = dir + "/" + name + ".raw";
        std::filesystem::remove(disk_file_);
        setenv("SDL_AUDIODRIVER", audio_driver(), 1);
        setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY"); // the disk driver keeps real time only by default

        end_counter = {};
        main_thread = std::this_thread::get_id();
        oslInit(0);
        oslInitAudioME(OSL_FMT_MP3);
        test_start = Clock::now();
    }

    void TearDown() override { host_audio_close(); }

    virtual const char* audio_driver() { return "disk"; }

    // A chime as the kit's mixer holds it: decoded at the mixer's rate, one channel of it.
    static Samples chime(const char* name) {
        const std::string path = std::string(ZELTO_BINARY_DIR) + "/disc/resources/sounds/" + name;
        Mix_Chunk* const chunk = Mix_LoadWAV(path.c_str());
        Samples samples;
        if (chunk == nullptr) {
            ADD_FAILURE() << "cannot decode " << path << " for reference: " << Mix_GetError();
            return samples;
        }
        const int16_t* const frames = (const int16_t*)chunk->abuf;
        for (size_t i = 0; i + 1 < chunk->alen / sizeof(int16_t); i += 2) {
            samples.push_back(frames[i]);
        }
        Mix_FreeChunk(chunk);
        return samples;
    }

    // Closes the kit, which ends the disk file, and reads it back.
    Recording finish() {
        int rate = 0;
        Uint16 format = 0;
        int channels = 0;
        const bool open = Mix_QuerySpec(&rate, &format, &channels) != 0;
        host_audio_close();
        Recording recording = {{}, {}, rate};
        EXPECT_TRUE(open) << "the mixer was not open on the disk driver";
        EXPECT_EQ(format, AUDIO_S16SYS) << "the kit mixes 16-bit samples";
        EXPECT_EQ(channels, 2) << "the kit mixes in stereo";
        if (!open || format != AUDIO_S16SYS || channels != 2) {
            return recording;
        }
        std::ifstream file(disk_file_, std::ios::binary);
        int16_t frame[2] = {0, 0};
        while (file.read((char*)frame, sizeof frame)) {
            recording.left.push_back(frame[0]);
            recording.right.push_back(frame[1]);
        }
        EXPECT_GT(seconds(recording.left.size(), rate), 0.1) << "expected a recording";
        EXPECT_TRUE(recording.left == recording.right) << "expected the mono chimes on both sides";
        return recording;
    }

    std::string disk_file_;
};

typedef struct ChimeCase_st {
    const char* name;
    const char* path;
    int voice;
} ChimeCase;

void PrintTo(const ChimeCase& c, std::ostream* out) {
    *out << c.name << " on voice " << c.voice;
}

class SdlAudioKitChime : public SdlAudioKit, public testing::WithParamInterface<ChimeCase> {};

// The recording holds the whole chime, sample for sample, and nothing but silence around it.
TEST_P(SdlAudioKitChime, SoundsWhilePlayingAndIsSilentAfter) {
    const ChimeCase& c = GetParam();
    const Samples reference = chime(c.name);
    ASSERT_FALSE(reference.empty());
    OSL_SOUND* const sound = oslLoadSoundFileMP3(c.path, OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr) << "cannot load " << c.path;
    sound->endCallback = count_end;

    const double played_at = seconds_since(test_start);
    oslPlaySound(sound, c.voice);
    run_frames(seconds(reference.size(), mixer_rate()) + 0.4);
    const Recording recording = finish();
    const int rate = recording.rate;
    const double length = seconds(reference.size(), rate);
    EXPECT_LT(length, 1.0) << c.name << " should last under a second";

    const Samples& heard = recording.left;
    ASSERT_FALSE(silent(heard, 0)) << "expected the chime in the recording, got silence";
    const size_t start = chime_start(heard, 0, reference);
    const size_t played = matching(heard, start, reference);
    EXPECT_EQ(played, reference.size())
        << "expected the whole " << length << " s chime, got " << seconds(played, rate)
        << " s of it before the recording differs";
    EXPECT_TRUE(silent(heard, start + reference.size())) << "expected silence after the chime";
    EXPECT_GT(seconds(heard.size() - (start + reference.size()), rate), 0.2)
        << "expected the recording to go on, silent, after the chime";

    EXPECT_EQ(end_counter.ends, 1) << "expected the end handed on once";
    EXPECT_FALSE(end_counter.off_main_thread) << "expected the end callback on the main thread";
    EXPECT_GT(end_counter.last_end - played_at, length - 0.05)
        << "expected the end no sooner than the chime's length";
}

INSTANTIATE_TEST_SUITE_P(Chimes, SdlAudioKitChime,
                         testing::Values(ChimeCase{"Chime_InRange.mp3", kInRangePath, 1},
                                         ChimeCase{"Chime_All.mp3", kAllPath, 2}),
                         [](const testing::TestParamInfo<ChimeCase>& chime) {
                             return std::string(chime.param.voice == 1 ? "InRangeOnVoice1"
                                                                       : "AllOnVoice2");
                         });

// The goal chime on voice 2, the objective chime on voice 1 a little later: the recording is
// the sum of the two, each whole.
TEST_F(SdlAudioKit, TwoVoicesSoundTogether) {
    const Samples all = chime("Chime_All.mp3");
    const Samples in_range = chime("Chime_InRange.mp3");
    ASSERT_FALSE(all.empty());
    ASSERT_FALSE(in_range.empty());
    OSL_SOUND* const all_sound = oslLoadSoundFileMP3(kAllPath, OSL_FMT_STREAM);
    OSL_SOUND* const in_range_sound = oslLoadSoundFileMP3(kInRangePath, OSL_FMT_STREAM);
    ASSERT_NE(all_sound, nullptr);
    ASSERT_NE(in_range_sound, nullptr);

    oslPlaySound(all_sound, 2);
    run_frames(0.1);
    oslPlaySound(in_range_sound, 1);
    run_frames(seconds(all.size(), mixer_rate()) + 0.3);
    const Recording recording = finish();
    const Samples& heard = recording.left;
    ASSERT_FALSE(silent(heard, 0)) << "expected sound in the recording, got silence";

    // Where the recording first differs from the goal chime alone, the other one comes in.
    const size_t all_start = chime_start(heard, 0, all);
    const size_t alone = matching(heard, all_start, all);
    ASSERT_LT(alone, all.size()) << "expected the second chime over the first";
    const size_t in_range_start = all_start + alone - first_sound(in_range, 0);
    EXPECT_NEAR(seconds(in_range_start - all_start, recording.rate), 0.1, 0.08)
        << "expected the second chime about 0.1 s after the first";

    const size_t end = std::max(all_start + all.size(), in_range_start + in_range.size());
    size_t mismatches = 0;
    for (size_t t = all_start; t < end && t < heard.size(); t++) {
        const int a = t - all_start < all.size() ? all[t - all_start] : 0;
        const int b = t >= in_range_start && t - in_range_start < in_range.size()
                          ? in_range[t - in_range_start]
                          : 0;
        mismatches += heard[t] != a + b;
    }
    EXPECT_EQ(mismatches, 0u) << "expected both chimes whole, mixed, for "
                              << seconds(end - all_start, recording.rate) << " s";
    EXPECT_LT(end, heard.size());
    EXPECT_TRUE(silent(heard, end)) << "expected silence after both chimes";
}

// Played again 0.4 s in, the goal chime is cut off and starts over, whole, on the same voice.
TEST_F(SdlAudioKit, ReplayingAPlayingSoundRestartsIt) {
    const Samples all = chime("Chime_All.mp3");
    ASSERT_FALSE(all.empty());
    OSL_SOUND* const sound = oslLoadSoundFileMP3(kAllPath, OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr);
    sound->endCallback = count_end;

    oslPlaySound(sound, 2);
    run_frames(0.4);
    const double replayed_at = seconds_since(test_start);
    oslPlaySound(sound, 2);
    run_frames(seconds(all.size(), mixer_rate()) + 0.3);
    const double length = seconds(all.size(), mixer_rate());
    const Recording recording = finish();
    const Samples& heard = recording.left;
    ASSERT_FALSE(silent(heard, 0)) << "expected sound in the recording, got silence";

    const size_t start = chime_start(heard, 0, all);
    const size_t first_play = matching(heard, start, all);
    EXPECT_GT(seconds(first_play, recording.rate), 0.25) << "expected the first play to go on";
    ASSERT_LT(first_play, all.size()) << "expected the replay to cut the first play short";
    // The replay starts where the recording leaves the first play, or a few samples before,
    // where the two happen to agree.
    size_t replay = start + first_play;
    while (replay > start + first_play - 64 && matching(heard, replay, all) < all.size()) {
        replay--;
    }
    EXPECT_EQ(matching(heard, replay, all), all.size())
        << "expected the whole chime again from " << seconds(start + first_play, recording.rate)
        << " s on";
    EXPECT_TRUE(silent(heard, replay + all.size())) << "expected silence after the replay";
    EXPECT_EQ(end_counter.ends, 1) << "expected one end, that of the replay";
    EXPECT_GT(end_counter.last_end - replayed_at, length - 0.05)
        << "a restart is not an end: expected the end a whole chime after the replay";
}

TEST_F(SdlAudioKit, StoppingIsNotAnEnd) {
    const Samples all = chime("Chime_All.mp3");
    ASSERT_FALSE(all.empty());
    OSL_SOUND* const sound = oslLoadSoundFileMP3(kAllPath, OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr);
    sound->endCallback = count_end;

    oslPlaySound(sound, 2);
    run_frames(0.2);
    oslStopSound(sound);
    run_frames(0.4);
    const Recording recording = finish();
    const Samples& heard = recording.left;
    ASSERT_FALSE(silent(heard, 0)) << "expected sound in the recording, got silence";

    const size_t start = chime_start(heard, 0, all);
    const size_t played = matching(heard, start, all);
    EXPECT_LT(seconds(played, recording.rate), 0.35) << "expected the chime cut short";
    EXPECT_TRUE(silent(heard, start + played)) << "expected silence from the stop on";
    EXPECT_EQ(end_counter.ends, 0) << "a stop is not an end";
}

// A looping objective chime: whole copies one after the other, each from the beginning, until
// the stop cuts one short; then silence.
TEST_F(SdlAudioKit, ALoopingSoundPlaysAgainUntilStopped) {
    const Samples in_range = chime("Chime_InRange.mp3");
    ASSERT_FALSE(in_range.empty());
    Sound sound = {};
    ASSERT_TRUE(sound_load(&sound, 1, 1, kInRangePath));

    sound_play(&sound);
    run_frames(3.0 * seconds(in_range.size(), mixer_rate()) + 0.1);
    sound_stop(&sound);
    run_frames(0.4);
    const Recording recording = finish();
    const Samples& heard = recording.left;
    const int rate = recording.rate;

    int whole_copies = 0;
    double longest_gap = 0.0;
    size_t position = 0;
    size_t previous_end = 0;
    while (!silent(heard, position)) {
        const size_t start = chime_start(heard, position, in_range);
        const size_t played = matching(heard, start, in_range);
        if (whole_copies > 0) {
            longest_gap = std::max(longest_gap, seconds(start - previous_end, rate));
        }
        position = start + std::max<size_t>(played, 1);
        if (played < in_range.size()) {
            EXPECT_TRUE(silent(heard, start + played))
                << "expected a copy cut short only by the stop, at "
                << seconds(start + played, rate) << " s";
            break;
        }
        whole_copies++;
        previous_end = position;
    }
    EXPECT_GE(whole_copies, 2) << "expected the chime to start over each time it ended";
    EXPECT_LT(longest_gap, 0.1) << "expected each restart within a few frames of the end";
    EXPECT_GT(seconds(heard.size() - position, rate), 0.25) << "expected silence after the stop";
}

TEST_F(SdlAudioKit, ASoundThatFailedToLoadPlaysNothing) {
    Sound missing = {};
    EXPECT_FALSE(sound_load(&missing, 1, 0, "umd0:/resources/sounds/Missing.mp3"));
    EXPECT_EQ(missing.osl_data, nullptr);
    sound_play(&missing);
    sound_stop(&missing);
    oslPlaySound(nullptr, 1);
    oslStopSound(nullptr);

    // A voice out of range is refused too.
    OSL_SOUND* const sound = oslLoadSoundFileMP3(kInRangePath, OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr);
    testing::internal::CaptureStderr();
    oslPlaySound(sound, -1);
    oslPlaySound(sound, OSL_VOICE_COUNT);
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.find("voice -1 is out of range"), std::string::npos) << refused;
    EXPECT_NE(refused.find("voice 8 is out of range"), std::string::npos) << refused;

    run_frames(0.3);
    const Recording recording = finish();
    EXPECT_TRUE(silent(recording.left, 0)) << "expected silence throughout";
}
typedef struct BadFileCase_st {
    const char* name;
    const char* message; // what the kit says on standard error; null: nothing, the file does
                         // not open and the loading state reports it
} BadFileCase;

TEST_F(SdlAudioKit, FilesThatCannotBeChimesAreRefusedWithAReason) {
    const std::string dir = std::string(ZELTO_BINARY_DIR) + "/tests/audio_kit_sdl/bad_files";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/a_folder.mp3");
    std::ofstream(dir + "/text.mp3") << "this is not an MP3 file\n";
    std::ofstream(dir + "/empty.mp3");
    std::ofstream(dir + "/huge.mp3");
    std::filesystem::resize_file(dir + "/huge.mp3", (std::uintmax_t)17 * 1024 * 1024);

    const BadFileCase cases[] = {
        {"text.mp3", "cannot decode"},
        {"empty.mp3", "cannot decode"},
        {"huge.mp3", "larger than"},
        {"a_folder.mp3", nullptr},
    };
    for (const BadFileCase& c : cases) {
        const std::string path = dir + "/" + c.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(oslLoadSoundFileMP3(path.c_str(), OSL_FMT_STREAM), nullptr) << c.name;
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.message == nullptr) {
            EXPECT_EQ(said, "") << c.name;
        } else {
            EXPECT_NE(said.find(path + ": " + c.message), std::string::npos)
                << c.name << ": expected \"" << c.message << "\", got \"" << said << "\"";
        }
    }
}

// No audio device: the mixer runs on SDL's dummy driver, so the game plays on silently, loads
// its sounds and still hears of their ends.
class SdlAudioKitNoDevice : public SdlAudioKit {
  protected:
    void SetUp() override {
        testing::internal::CaptureStderr();
        SdlAudioKit::SetUp();
        said_ = testing::internal::GetCapturedStderr();
    }
    const char* audio_driver() override { return "no-such-driver"; }
    std::string said_;
};

TEST_F(SdlAudioKitNoDevice, RunsSilentlyAndSaysSo) {
    EXPECT_NE(said_.find("audio: no audio device"), std::string::npos)
        << "expected one line on standard error, got: " << said_;
    EXPECT_NE(said_.find("the game runs silently"), std::string::npos) << said_;

    OSL_SOUND* const sound = oslLoadSoundFileMP3(kInRangePath, OSL_FMT_STREAM);
    ASSERT_NE(sound, nullptr) << "expected a handle without a device";
    EXPECT_EQ(oslLoadSoundFileMP3("umd0:/resources/sounds/Missing.mp3", OSL_FMT_STREAM), nullptr)
        << "a missing file still fails";
    sound->endCallback = count_end;
    oslPlaySound(sound, 1);
    run_frames(0.6);
    EXPECT_EQ(end_counter.ends, 1) << "expected the silent chime to end in its time";
}

} // namespace
