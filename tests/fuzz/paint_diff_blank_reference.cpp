// A stand-in for fuzz_paint_diff_reference that answers every request (same protocol) with the
// planned number of blank frames: hash 0 and a picture of zero bytes. Every frame differs from
// the game's, so fuzz_paint_diff must stop at frame 1 and say so; a test checks that it does.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "paint_diff_play.h"

static bool read_all(void* data, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = read(0, p, size);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

static void write_all(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(1, p, size);
        if (n <= 0) {
            _exit(0);
        }
        p += n;
        size -= (size_t)n;
    }
}

int main() {
    for (;;) {
        uint32_t header[2] = {0, 0};
        if (!read_all(header, sizeof header)) {
            return 0;
        }
        std::vector<uint8_t> input(header[1]);
        if (!read_all(input.data(), input.size())) {
            return 1;
        }
        static const uint8_t empty = 0;
        const paint_diff::Plan plan =
            paint_diff::decode(input.empty() ? &empty : input.data(), input.size());
        const uint32_t n = plan.frames;
        write_all(&n, sizeof n);
        const std::vector<uint64_t> hashes(n, 0);
        write_all(hashes.data(), hashes.size() * sizeof(uint64_t));
        if (header[0] >= 1 && header[0] <= n) {
            const std::vector<uint8_t> picture(paint_diff::picture_bytes, 0);
            write_all(picture.data(), picture.size());
        }
    }
}
