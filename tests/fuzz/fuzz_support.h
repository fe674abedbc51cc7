// What the fuzz targets share: a scratch folder of this process's own for loaders that read
// from a path, and a check that stops the run with what was expected and what came.
#pragma once

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// Stops the run as a crash does, so that the fuzzer keeps the input; the scratch folder goes.
#define FUZZ_CHECK(condition, ...)                                                        \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                                 \
            fputc('\n', stderr);                                                          \
            fuzz::remove_scratch_dir();                                                   \
            abort();                                                                      \
        }                                                                                 \
    } while (0)

// libFuzzer's entry points: every target defines the first, and the second where it needs
// setting up before the first input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzz {

// The scratch folder's path, kept for remove_scratch_dir: that runs at exit, after the
// string scratch_dir returns is destroyed.
inline char scratch_dir_made[4096] = {};

inline void remove_scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir_made, ignored);
}

// A folder of this process's own, new and private (mkdtemp), under /dev/shm (memory) or
// $TMPDIR, made on first use and removed when the process exits normally. Stops the run when
// it cannot be made, since nothing would be tested.
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        struct stat info = {};
        const char* tmp = getenv("TMPDIR");
        std::string base =
            stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0
                ? std::string("/dev/shm")
                : std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
        std::string made = base + "/zelto-fuzz-" + std::to_string((long)getpid()) + "-XXXXXX";
        FUZZ_CHECK(made.size() < sizeof scratch_dir_made, "the scratch path %s is too long",
                   made.c_str());
        memcpy(scratch_dir_made, made.c_str(), made.size() + 1);
        FUZZ_CHECK(mkdtemp(scratch_dir_made) != nullptr, "cannot make a scratch folder %s: %s",
                   made.c_str(), strerror(errno));
        atexit(remove_scratch_dir);
        return std::string(scratch_dir_made);
    }();
    return dir;
}

// Writes the bytes whole to path; stops the run when it cannot, since nothing would be tested.
inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot write the scratch file %s", path.c_str());
    const size_t written = size > 0 ? fwrite(data, 1, size, file) : 0;
    FUZZ_CHECK(fclose(file) == 0 && written == size, "cannot write the scratch file %s",
               path.c_str());
}

// Little-endian fields, as the game's files store them.
inline uint32_t u32_at(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

} // namespace fuzz
