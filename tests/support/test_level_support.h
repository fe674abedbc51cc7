// What the level tests share: pictures of known sizes in the global sprite table, a screen of
// their own, the two chimes counted through the headless audio kit's log, level files built
// byte by byte, and a scratch folder for them.
#pragma once

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "graphics/color.h"
#include "graphics/screen_buffer.h"
#include "level/level.h"
#include "platform/audio_kit.h"
#include "platform/host_audio.h"
#include "test_util.h"

namespace level_test {

const Color white = {255, 255, 255, 255};

inline bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The colour a pixel of colour under takes when painted over with color.
inline Color painted_over(const Color& under, const Color& color) {
    return color_interpolate(&under, &color, (float)color.alpha / 255.0f);
}

// A screen of the test's own, cleared to opaque white; the game's draw buffer points at it.
class Screen {
  public:
    Screen() : pixels_((size_t)BUFFER_WIDTH * SCREEN_HEIGHT, white), saved_(draw_buffer) {
        draw_buffer = pixels_.data();
    }
    ~Screen() { draw_buffer = saved_; }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void clear() { pixels_.assign(pixels_.size(), white); }
    Color at(int x, int y) const { return pixels_[(size_t)y * BUFFER_WIDTH + (size_t)x]; }
    size_t changed() const {
        size_t n = 0;
        for (const Color& c : pixels_) {
            n += same_color(c, white) ? 0 : 1;
        }
        return n;
    }

  private:
    std::vector<Color> pixels_;
    Color* saved_;
};

// Flat-coloured pictures put into all_sprites for the test's lifetime; the table is given back
// afterwards. Every picture starts 0 x 0 (draws nothing) until set.
class Pictures {
  public:
    Pictures() {
        for (size_t i = 0; i < _SPRITE_ID_COUNT_; ++i) {
            saved_[i] = all_sprites[i];
            all_sprites[i] = Sprite{{0, 0}, nullptr};
        }
    }
    ~Pictures() {
        for (size_t i = 0; i < _SPRITE_ID_COUNT_; ++i) {
            all_sprites[i] = saved_[i];
        }
    }
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    void set(SpriteID id, int width, int height, Color color) {
        set_rows(id, width, height, color, color);
    }

    // Row 0 in top, every other row in rest: shows whether a picture was drawn mirrored.
    void set_rows(SpriteID id, int width, int height, Color top, Color rest) {
        std::vector<Color>& pixels = bitmaps_[id];
        pixels.assign((size_t)width * (size_t)height, rest);
        for (int c = 0; c < width && height > 0; ++c) {
            pixels[(size_t)c] = top;
        }
        all_sprites[id] = Sprite{{width, height}, pixels.data()};
    }

  private:
    Sprite saved_[_SPRITE_ID_COUNT_];
    std::vector<Color> bitmaps_[_SPRITE_ID_COUNT_];
};

// A folder of the test process's own, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = testing::TempDir() + "zelto_level_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) {
            path_ = name.data();
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }

  private:
    std::string path_;
};

// The two chimes loaded through the headless kit, with every play logged; plays() counts
// them. The sound table is given back afterwards.
class Chimes {
  public:
    explicit Chimes(const ScratchDir& dir) : log_(dir.file("audio.log")) {
        for (size_t i = 0; i < _SOUND_ID_COUNT_; ++i) {
            saved_[i] = all_sounds[i];
        }
        setenv("ZELTO_AUDIO_LOG", log_.c_str(), 1);
        oslInit(0);
        oslInitAudioME(OSL_FMT_MP3);
        const struct {
            SoundID id;
            int channel;
            const char* name;
        } table[] = {{SOUND_ID_CHIME_HIT, 1, "hit.mp3"}, {SOUND_ID_CHIME_ALL, 2, "all.mp3"}};
        for (const auto& row : table) {
            paths_[row.id] = dir.write(row.name, {0xFF, 0xFB, 0x90, 0x00});
            all_sounds[row.id] =
                Sound{row.channel, 0, oslLoadSoundFileMP3(paths_[row.id].c_str(), OSL_FMT_STREAM)};
        }
    }
    ~Chimes() {
        host_audio_close();
        unsetenv("ZELTO_AUDIO_LOG");
        for (size_t i = 0; i < _SOUND_ID_COUNT_; ++i) {
            all_sounds[i] = saved_[i];
        }
    }
    Chimes(const Chimes&) = delete;
    Chimes& operator=(const Chimes&) = delete;

    bool loaded() const {
        return all_sounds[SOUND_ID_CHIME_HIT].osl_data != nullptr &&
               all_sounds[SOUND_ID_CHIME_ALL].osl_data != nullptr;
    }

    // Plays of the sound so far; each log line reads "<frame> play <voice> <file>".
    int plays(SoundID id) const {
        std::ifstream in(log_);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string frame, event, voice, file;
            words >> frame >> event >> voice;
            std::getline(words >> std::ws, file);
            n += (event == "play" && file == paths_[id]) ? 1 : 0;
        }
        return n;
    }

  private:
    std::string log_;
    std::string paths_[_SOUND_ID_COUNT_];
    Sound saved_[_SOUND_ID_COUNT_];
};

// A level file written field by field, little-endian.
class LevelBytes {
  public:
    LevelBytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back((uint8_t)(v >> (8 * i)));
        }
        return *this;
    }
    LevelBytes& f32(float f) {
        uint32_t bits = 0;
        memcpy(&bits, &f, sizeof bits);
        return u32(bits);
    }
    LevelBytes& point(float x, float y) { return f32(x).f32(y); }
    LevelBytes& raw(const std::vector<uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// The header: spawn, goal left / top / bottom.
inline LevelBytes level_header(Vec2 spawn, float goal_x, float goal_top, float goal_bottom) {
    LevelBytes b;
    b.point(spawn.x, spawn.y).f32(goal_x).f32(goal_top).f32(goal_bottom);
    return b;
}

// The example of the level format: spawn (10, 20), goal 300 / 100 / 260, one objective at
// (50, 200), one solid square wall of side 100 at the origin. 80 bytes.
inline std::vector<uint8_t> example_level_file() {
    LevelBytes b = level_header({10.0f, 20.0f}, 300.0f, 100.0f, 260.0f);
    b.u32(1).point(50.0f, 200.0f);
    b.u32(1).u32(4);
    b.u32(0).u32(4).point(0.0f, 0.0f).point(100.0f, 0.0f).point(100.0f, 100.0f).point(0.0f, 100.0f);
    return b.bytes();
}

// A game record whose camera shows the world as it is: the screen's top-left is (0, 0).
inline GameState identity_game_state(Level* level) {
    GameState game_state = {};
    game_state.camera_half_extension = Vec2{240.0f, 136.0f};
    game_state.camera_focus = Vec2{240.0f, 136.0f};
    game_state.level = level;
    return game_state;
}

// An empty Level record with its clock set up, as the play state makes it.
inline Level new_level() {
    Level level = {};
    level_clock_init(&level.level_clock);
    return level;
}

} // namespace level_test
