// The reference half of the paint_diff fuzz target: the same player, linked with the reference
// game library. Started by fuzz_paint_diff with its own process id as the one argument; reads
// requests on standard input and answers on standard output, until its input ends.
//
//   request: capture frame (u32, 0 for none), input size (u32), the input's bytes
//   answer:  frame count n (u32), n frame hashes (u64), then, when the capture frame is one
//            of the n, that frame's visible picture (480 × 272 RGBA)
//
// All in this machine's byte order: both ends are on it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <vector>

#include "paint_diff_play.h"

// A larger request than any fuzz input can be is a broken pipe, not an input.
#define PAINT_DIFF_MAX_INPUT ((uint32_t)16 * 1024 * 1024)

namespace {

int replies = -1;

// False at the end of the input before the first byte; any other short read ends the program.
bool read_all(void* data, size_t size, bool end_allowed) {
    uint8_t* p = static_cast<uint8_t*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(0, p + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 && got == 0 && end_allowed) {
            return false;
        }
        if (n <= 0) {
            fprintf(stderr, "fuzz_paint_diff_reference: the request ended early\n");
            exit(1);
        }
        got += (size_t)n;
    }
    return true;
}

void write_all(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(replies, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The fuzz target is gone.
            exit(0);
        }
        p += n;
        size -= (size_t)n;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PARENT_PID (started by fuzz_paint_diff)\n", argv[0]);
        return 2;
    }
    // Ends with the fuzz target, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if ((long)getppid() != atol(argv[1])) {
        return 0;
    }
    // The answers get the pipe; the game's own messages on standard output go nowhere (the
    // fuzz target prints the same ones).
    replies = dup(1);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (replies < 0 || null < 0 || dup2(null, 1) < 0) {
        fprintf(stderr, "fuzz_paint_diff_reference: cannot set up its output: %s\n",
                strerror(errno));
        return 1;
    }
    close(null);
    signal(SIGPIPE, SIG_IGN);
    paint_diff::setup();

    std::vector<uint8_t> input;
    std::vector<uint8_t> picture;
    for (;;) {
        uint32_t header[2] = {0, 0};
        if (!read_all(header, sizeof header, true)) {
            return 0;
        }
        if (header[1] > PAINT_DIFF_MAX_INPUT) {
            fprintf(stderr, "fuzz_paint_diff_reference: a request of %u bytes\n", header[1]);
            return 1;
        }
        input.resize(header[1]);
        read_all(input.data(), input.size(), false);
        static const uint8_t empty = 0;
        const paint_diff::Plan plan =
            paint_diff::decode(input.empty() ? &empty : input.data(), input.size());
        const std::vector<uint64_t> hashes = paint_diff::play(plan, header[0], &picture);
        const uint32_t n = (uint32_t)hashes.size();
        write_all(&n, sizeof n);
        write_all(hashes.data(), hashes.size() * sizeof(uint64_t));
        if (header[0] >= 1 && header[0] <= n) {
            write_all(picture.data(), picture.size());
        }
    }
}
