// One verifier process: zelto-verify, long-lived, confined (processor, memory, files, no
// network), fed one request at a time on its standard input and answering one JSON line each.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace board {

// What a verifier process may use. Set in the process between fork and exec, so they hold for
// the program it becomes.
struct ChildLimits {
    uint64_t memory_bytes = 256ull << 20; // RLIMIT_AS; 0 for none (the sanitizers' builds)
    uint64_t cpu_seconds = 120;           // RLIMIT_CPU's soft limit over its whole life
    uint64_t files = 64;                  // RLIMIT_NOFILE
    uint64_t file_size = 0;               // RLIMIT_FSIZE: it writes no file
};

// Confines the calling process: the limits, no core file, no new privileges, and a seccomp
// filter under which socket(), socketpair(), connect() and io_uring_setup() fail with EPERM
// (a system call of another architecture ends the process). Only async-signal-safe calls: it
// runs between fork and exec. False when one step fails (errno says why).
bool confine_verifier_process(const ChildLimits& limits);

// Whether the build's compiler sanitizes addresses: its shadow memory needs far more address
// space than any RLIMIT_AS a verifier would be given.
bool address_space_limit_usable();

enum class ChildAnswer {
    line,    // one whole line came
    died,    // the process ended or closed its output
    timeout, // no answer by the deadline
    stopped, // the stop descriptor became readable
};

class VerifierChild {
  public:
    VerifierChild(std::string program, std::vector<std::string> args, ChildLimits limits);
    ~VerifierChild();
    VerifierChild(const VerifierChild&) = delete;
    VerifierChild& operator=(const VerifierChild&) = delete;

    // Starts the process (a running one is ended first); false with *error when it cannot.
    bool start(std::string* error);
    // Ends it at once (SIGKILL) and waits for it. Nothing when none runs.
    void stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // How the last process ended, as waitpid says (valid after stop()).
    int last_status() const { return status_; }

    // Writes one request line (its newline added); false when the process is gone.
    bool send(const std::string& line);
    // The next line of its output (without its newline) into *line, waiting at most
    // timeout_ms, or until stop_fd (when >= 0) is readable.
    ChildAnswer read_line(int64_t timeout_ms, int stop_fd, std::string* line);
    // Processor seconds the process has used so far (user and system), from /proc.
    double cpu_seconds() const;

  private:
    std::string program_;
    std::vector<std::string> args_;
    ChildLimits limits_;
    pid_t pid_ = -1;
    int in_ = -1;  // its standard input, our end
    int out_ = -1; // its standard output, our end
    int status_ = 0;
    std::string pending_; // output read past the last line handed out
};

} // namespace board
