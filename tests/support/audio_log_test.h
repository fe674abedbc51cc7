// A test that reads the headless audio kit's log: a folder of its own, emptied first, with
// ZELTO_AUDIO_LOG pointed at audio.log in it; the kit is closed and the setting dropped after
// the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/host_audio.h"

class AudioLogTest : public testing::Test {
  protected:
    // Makes <build>/tests/<group>/<test name> and points the log into it.
    void open_log(const char* group) {
        const testing::TestInfo* const info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::string(ZELTO_BINARY_DIR) + "/tests/" + group + "/" + info->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        log_path_ = dir_ + "/audio.log";
        setenv("ZELTO_AUDIO_LOG", log_path_.c_str(), 1);
    }

    void TearDown() override {
        host_audio_close();
        unsetenv("ZELTO_AUDIO_LOG");
    }

    // The log so far; the kit writes each line out as it happens.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream file(log_path_);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The line a play or stop of the sound at path on the voice writes in this frame.
    static std::string line(const char* event, int voice, const std::string& path) {
        return std::to_string(host_frame_number() + 1) + " " + event + " " + std::to_string(voice) +
               " " + path;
    }

    std::string dir_;
    std::string log_path_;
};
