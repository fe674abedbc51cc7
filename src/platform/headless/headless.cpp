// The headless console: no window and no real time. The clock advances by exactly one
// vertical blank period at each blank, so every frame's time step is the same and a run given
// the same input shows the same frames. Chosen frames are written as PNG pictures.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/common/backend.h"
#include "platform/headless/capture.h"

// One blank period of the 60 Hz display, rounded to the microsecond.
#define HEADLESS_VBLANK_MICROSECONDS 16667u

static std::atomic<uint32_t> headless_clock{0};
static std::string capture_dir;
static std::vector<uint32_t> capture_frames; // sorted

// "3,10,25": whole frame numbers from 1, comma-separated.
static bool headless_parse_frames(const char* text, std::vector<uint32_t>* frames) {
    std::vector<uint32_t> parsed;
    const std::string list = text;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint32_t frame = 0;
        if (!host_parse_u32(item.c_str(), &frame) || frame == 0) {
            return false;
        }
        parsed.push_back(frame);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    std::sort(parsed.begin(), parsed.end());
    *frames = parsed;
    return true;
}

void backend_configure(HostOptions* options) {
    // A scripted run ends with its script: the exit request comes during its last frame.
    if (options->frame_limit == 0 && options->has_script) {
        options->frame_limit = std::max(options->script.frame_count, 1u);
    }
    const char* dir = host_env("ZELTO_CAPTURE");
    const char* frames = host_env("ZELTO_CAPTURE_FRAMES");
    if (dir != nullptr && frames == nullptr) {
        host_fail(2, "ZELTO_CAPTURE needs ZELTO_CAPTURE_FRAMES, the frames to capture, e.g. 3,10");
    }
    if (dir == nullptr && frames != nullptr) {
        host_fail(2, "ZELTO_CAPTURE_FRAMES needs ZELTO_CAPTURE, the folder for the pictures");
    }
    if (frames != nullptr && !headless_parse_frames(frames, &capture_frames)) {
        host_fail(2,
                  "ZELTO_CAPTURE_FRAMES must be frame numbers from 1, separated by commas, "
                  "e.g. 3,10; got '%s'",
                  frames);
    }
    if (dir != nullptr) {
        capture_dir = dir;
    }
}

// Makes the folder and every missing folder above it, as mkdir -p does. False, with errno
// (EEXIST: something that is not a folder is in the way) and the path that failed in *failed.
static bool headless_make_folders(const std::string& dir, std::string* failed) {
    size_t end = 0;
    while (end != std::string::npos) {
        end = dir.find('/', end + 1);
        const std::string part = dir.substr(0, end);
        if (part.empty() || part.back() == '/') {
            continue; // the root, or a doubled slash
        }
        if (mkdir(part.c_str(), 0777) != 0) {
            const int saved = errno;
            struct stat info = {};
            if (saved != EEXIST || stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                *failed = part;
                errno = saved;
                return false;
            }
        }
    }
    return true;
}

void backend_start(const HostOptions* options) {
    if (options->has_clock_start) {
        headless_clock.store(options->clock_start);
    }
    std::string failed;
    if (!capture_dir.empty() && !headless_make_folders(capture_dir, &failed)) {
        host_fail(2, "ZELTO_CAPTURE: cannot make the folder '%s': %s", failed.c_str(),
                  errno == EEXIST ? "not a folder" : strerror(errno));
    }
}

ReplayClock backend_clock_mode(void) {
    return REPLAY_CLOCK_HEADLESS;
}

uint32_t backend_clock(void) {
    return headless_clock.load();
}

void backend_clock_set(uint32_t microseconds) {
    headless_clock.store(microseconds);
}

void backend_wait_vblank(void) {
    // Unsigned: wraps at 2^32 as the console's counter does.
    headless_clock.fetch_add(HEADLESS_VBLANK_MICROSECONDS);
}

void backend_present(const void*, int) {
}

void backend_frame_shown(uint32_t frame, const void* buffer, int stride) {
    if (!std::binary_search(capture_frames.begin(), capture_frames.end(), frame)) {
        return;
    }
    char name[32] = {};
    snprintf(name, sizeof name, "/frame_%06u.png", frame);
    const std::string path = capture_dir + name;
    if (!capture_write_png(path.c_str(), buffer, stride)) {
        host_fail(1, "ZELTO_CAPTURE: cannot write '%s': %s", path.c_str(), strerror(errno));
    }
}

void backend_set_subtitle(const char*) {
}

void backend_pump(void) {
}

// Tests and replays stay pure: nothing is kept unless ZELTO_MS0 names a folder.
std::string backend_memory_stick_folder(void) {
    return std::string();
}

bool backend_extras_default(void) {
    return false;
}

void backend_set_title(const char*) {
}

void backend_shutdown(void) {
}

void backend_exit(int status) {
    _Exit(status);
}

void backend_save_written(void) {
}
