// Runs a piece of a test in a child process forked from this moment, so that it can play the
// game (one per process) from where it stands without touching the test's own, and reads back
// what the child sends. The child's function returns the bytes to send; the child then ends.
#pragma once

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

struct RunApart {
    bool ended_well; // the child sent everything and ended with status 0
    int status;      // its wait status; -1 when no child could be made
    std::string bytes;
};

inline RunApart run_apart(const std::function<std::string()>& child) {
    RunApart result = {false, -1, {}};
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) {
        return result;
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string sent = child();
        size_t done = 0;
        while (done < sent.size()) {
            const ssize_t n = write(fds[1], sent.data() + done, sent.size() - done);
            if (n <= 0) {
                _exit(3);
            }
            done += (size_t)n;
        }
        _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.bytes.append(buffer, (size_t)n);
    }
    close(fds[0]);
    waitpid(pid, &result.status, 0);
    result.ended_well = WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
    return result;
}

// The bytes of a plain record, for a child to send back.
template <typename T>
std::string run_apart_bytes(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
