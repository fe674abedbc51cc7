#include "board/verifier/verifier_child.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char** environ;

namespace board {

namespace {

#if defined(__x86_64__)
const uint32_t filter_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const uint32_t filter_arch = AUDIT_ARCH_AARCH64;
#else
#error "the verifiers' seccomp filter names this machine's system calls: add its architecture"
#endif

const uint32_t refused = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// The filter: the architecture checked first (a call of another one, whose numbers mean other
// calls, ends the process), then the calls that reach a network refused.
const struct sock_filter network_filter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filter_arch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#if defined(__x86_64__)
    // The x32 calls (the same architecture, numbers with bit 30 set): none is needed.
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 4, 0),
#else
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffffffu, 4, 0),
#endif
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 3, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 2, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_connect, 1, 0),
    // io_uring can open and connect sockets of its own.
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, refused),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

bool set_limit(int resource, uint64_t soft, uint64_t hard) {
    struct rlimit limit;
    limit.rlim_cur = (rlim_t)soft;
    limit.rlim_max = (rlim_t)hard;
    return setrlimit(resource, &limit) == 0;
}

int64_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void close_fd(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

} // namespace

bool confine_verifier_process(const ChildLimits& limits) {
    if (limits.memory_bytes > 0 &&
        !set_limit(RLIMIT_AS, limits.memory_bytes, limits.memory_bytes)) {
        return false;
    }
    // SIGXCPU at the soft limit, SIGKILL a few seconds on.
    if (!set_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 5) ||
        !set_limit(RLIMIT_NOFILE, limits.files, limits.files) ||
        !set_limit(RLIMIT_FSIZE, limits.file_size, limits.file_size) ||
        !set_limit(RLIMIT_CORE, 0, 0)) {
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return false;
    }
    struct sock_fprog program;
    program.len = (unsigned short)(sizeof network_filter / sizeof network_filter[0]);
    program.filter = const_cast<struct sock_filter*>(network_filter);
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

bool address_space_limit_usable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

VerifierChild::VerifierChild(std::string program, std::vector<std::string> args, ChildLimits limits)
    : program_(std::move(program)), args_(std::move(args)), limits_(limits) {
}

VerifierChild::~VerifierChild() {
    stop();
}

bool VerifierChild::start(std::string* error) {
    stop();
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        close_fd(&in[0]);
        close_fd(&in[1]);
        return false;
    }
    // Everything the new process needs is made before fork: after it, only system calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_.c_str()));
    for (std::string& arg : args_) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const ChildLimits limits = limits_;
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start a verifier: ") + strerror(errno);
        close_fd(&in[0]);
        close_fd(&in[1]);
        close_fd(&out[0]);
        close_fd(&out[1]);
        return false;
    }
    if (pid == 0) {
        // It ends with the worker that started it.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (getppid() != parent) _exit(125);
        // A group of its own: a terminal's ^C reaches the worker, which gives its jobs back,
        // and not the verifiers in the middle of them.
        setpgid(0, 0);
        if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(125);
        // Nothing else of the worker's (its store, its other verifiers' pipes) goes along.
        if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
            for (int fd = 3; fd < 4096; ++fd) close(fd);
        }
        struct sigaction plain;
        memset(&plain, 0, sizeof plain);
        plain.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!confine_verifier_process(limits)) _exit(126);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    pid_ = pid;
    in_ = in[1];
    out_ = out[0];
    pending_.clear();
    return true;
}

void VerifierChild::stop() {
    close_fd(&in_);
    close_fd(&out_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
    pending_.clear();
}

bool VerifierChild::send(const std::string& line) {
    if (in_ < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // EPIPE: the process is gone (SIGPIPE is ignored)
        done += (size_t)n;
    }
    return true;
}

ChildAnswer VerifierChild::read_line(int64_t timeout_ms, int stop_fd, std::string* line) {
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line->assign(pending_, 0, end);
            pending_.erase(0, end + 1);
            return ChildAnswer::line;
        }
        if (out_ < 0) return ChildAnswer::died;
        const int64_t left = deadline - now_ms();
        if (left <= 0) return ChildAnswer::timeout;
        struct pollfd fds[2] = {{out_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = poll(fds, stop_fd >= 0 ? 2 : 1, (int)std::min<int64_t>(left, 1000000));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ChildAnswer::died;
        }
        if (stop_fd >= 0 && (fds[1].revents & POLLIN) != 0) return ChildAnswer::stopped;
        if (fds[0].revents == 0) continue;
        char block[65536];
        const ssize_t n = read(out_, block, sizeof block);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return ChildAnswer::died;
        pending_.append(block, (size_t)n);
    }
}

double VerifierChild::cpu_seconds() const {
    if (pid_ <= 0) return 0.0;
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces:
    // the 14th and 15th of the line are utime and stime, in clock ticks.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = strtoull(field.c_str(), nullptr, 10);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (double)(utime + stime) / (double)ticks : 0.0;
}

} // namespace board
