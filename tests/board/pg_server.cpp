// The tests' PostgreSQL: initdb and pg_ctl of the newest PostgreSQL under /usr/lib/postgresql,
// a cluster in a temporary folder, trusted on 127.0.0.1 only, on a free port. Run as the
// postgres user (or nobody) when the tests run as root, as initdb refuses root.
//
// A guardian process, started with the server, holds the read end of a pipe whose write end
// only this program holds: when the program ends, however it ends (SIGKILL included), the
// guardian stops the server and removes the folder.
#include "pg_server.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PgServer {
    std::mutex mutex;
    bool looked = false;
    std::string bin;     // the PostgreSQL programs' folder; empty when none is installed
    std::string problem; // why no server can run here
    std::string failure; // why the server did not start
    bool as_user = false;
    uid_t uid = 0;
    gid_t gid = 0;

    bool running = false;
    std::string dir; // the temporary folder: data/, the socket and the logs
    int port = 0;
    int databases = 0;
    pid_t owner = 0;
    pid_t guardian = 0;
    int guardian_pipe = -1;
};

PgServer& server() {
    static PgServer* the_server = new PgServer;
    return *the_server;
}

// The newest version's bin folder holding initdb and pg_ctl, or "".
std::string find_bin() {
    std::error_code error;
    std::string best;
    long best_version = -1;
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string version = entry.path().filename().string();
        char* end = nullptr;
        long number = strtol(version.c_str(), &end, 10);
        if (end == version.c_str() || *end != '\0') {
            continue;
        }
        const std::string bin = entry.path().string() + "/bin";
        if (access((bin + "/initdb").c_str(), X_OK) == 0 &&
            access((bin + "/pg_ctl").c_str(), X_OK) == 0 && number > best_version) {
            best = bin;
            best_version = number;
        }
    }
    return best;
}

void look(PgServer& s) {
    if (s.looked) {
        return;
    }
    s.looked = true;
    s.bin = find_bin();
    if (s.bin.empty()) {
        s.problem = "no PostgreSQL server here (no /usr/lib/postgresql/*/bin/initdb; "
                    "scripts/install-deps --test installs it)";
        return;
    }
    if (geteuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (user == nullptr) {
            user = getpwnam("nobody");
        }
        if (user == nullptr) {
            s.problem = "running as root, and neither a postgres nor a nobody user to run "
                        "PostgreSQL as";
            s.bin.clear();
            return;
        }
        s.as_user = true;
        s.uid = user->pw_uid;
        s.gid = user->pw_gid;
    }
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program of the bin folder (as the server's user when as_user), its output appended
// to log; its exit status.
int run(const PgServer& s, const std::vector<std::string>& args, bool as_user,
        const std::string& log) {
    // Named by its whole path: initdb finds postgres beside itself through it.
    const std::string program = s.bin + "/" + args[0];
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (size_t i = 1; i < args.size(); ++i) {
        argv.push_back(const_cast<char*>(args[i].c_str()));
    }
    argv.push_back(nullptr);
    char lc_all[] = "LC_ALL=C";
    char path[] = "PATH=/usr/bin:/bin";
    char* env[] = {lc_all, path, nullptr};
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) {
        throw std::runtime_error("cannot write " + log);
    }
    if (as_user && fchown(out, s.uid, s.gid) != 0) {
        close(out);
        throw std::runtime_error("cannot hand " + log + " to the server's user");
    }
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
            chdir(s.dir.c_str()) != 0) {
            _exit(126);
        }
        if (as_user && (setgroups(0, nullptr) != 0 || setgid(s.gid) != 0 || setuid(s.uid) != 0)) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), env);
        _exit(127);
    }
    close(out);
    if (child < 0) {
        throw std::runtime_error("cannot start " + program);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void check(const PgServer& s, const std::vector<std::string>& args, bool as_user,
           const std::string& log) {
    int status = run(s, args, as_user, log);
    if (status != 0) {
        std::string text = read_text(log);
        if (text.size() > 2000) {
            text = text.substr(text.size() - 2000);
        }
        throw std::runtime_error("PostgreSQL's " + args[0] + " failed (" + std::to_string(status) +
                                 "):\n" + text);
    }
}

int free_port() {
    int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (socket_fd < 0 || bind(socket_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (socket_fd >= 0) {
            close(socket_fd);
        }
        throw std::runtime_error("no free loopback port for PostgreSQL");
    }
    close(socket_fd);
    return ntohs(address.sin_port);
}

void start_guardian(PgServer& s) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the PostgreSQL guardian's pipe");
    }
    // Waits for the pipe to close, then stops the postmaster named in the data folder (fast
    // shutdown, killed after 10 s) and removes the folder. The postmaster removes its pid file
    // as it ends; its pid can outlive it as a zombie, which no one here reaps.
    const char* script = "cat >/dev/null\n"
                         "pid=$(head -n 1 \"$1/postmaster.pid\" 2>/dev/null)\n"
                         "if [ -n \"$pid\" ]; then\n"
                         "  kill -INT \"$pid\" 2>/dev/null; i=0\n"
                         "  while [ -e \"$1/postmaster.pid\" ] && [ $i -lt 200 ]; do\n"
                         "    sleep 0.05; i=$((i+1))\n"
                         "  done\n"
                         "  [ -e \"$1/postmaster.pid\" ] && kill -KILL \"$pid\" 2>/dev/null\n"
                         "fi\n"
                         "rm -rf \"$2\"\n";
    const std::string data = s.dir + "/data";
    std::vector<char*> argv = {const_cast<char*>("sh"),
                               const_cast<char*>("-c"),
                               const_cast<char*>(script),
                               const_cast<char*>("sh"),
                               const_cast<char*>(data.c_str()),
                               const_cast<char*>(s.dir.c_str()),
                               nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* env[] = {path, nullptr};
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int null_fd = open("/dev/null", O_WRONLY);
        if (dup2(ends[0], 0) < 0 || null_fd < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) {
            _exit(126);
        }
        execve("/bin/sh", argv.data(), env);
        _exit(127);
    }
    close(ends[0]);
    if (child < 0) {
        close(ends[1]);
        throw std::runtime_error("cannot start the PostgreSQL guardian");
    }
    s.guardian = child;
    s.guardian_pipe = ends[1];
}

void stop_at_exit() {
    PgServer& s = server();
    if (s.guardian_pipe < 0 || getpid() != s.owner) {
        return;
    }
    close(s.guardian_pipe);
    s.guardian_pipe = -1;
    int status = 0;
    while (waitpid(s.guardian, &status, 0) < 0 && errno == EINTR) {}
}

std::vector<std::string> start_args(const PgServer& s) {
    return {"pg_ctl", "-D", s.dir + "/data", "-l", s.dir + "/server.log", "-w",
            "-t",     "60", "start"};
}

void start_once(PgServer& s);

// Starts the server on first use; a server that failed to start is not tried again.
void start(PgServer& s) {
    if (s.running) {
        return;
    }
    if (!s.failure.empty()) {
        throw std::runtime_error(s.failure);
    }
    look(s);
    if (s.bin.empty()) {
        throw std::runtime_error(s.problem);
    }
    try {
        start_once(s);
    } catch (const std::exception& e) {
        s.failure = e.what();
        throw;
    }
}

void start_once(PgServer& s) {
    std::string pattern = (fs::temp_directory_path() / "zelto-pg-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder for PostgreSQL");
    }
    s.dir = pattern;
    s.owner = getpid();
    if (s.as_user && chown(s.dir.c_str(), s.uid, s.gid) != 0) {
        throw std::runtime_error("cannot hand " + s.dir + " to the server's user");
    }
    start_guardian(s);
    atexit(stop_at_exit);

    const std::string data = s.dir + "/data";
    check(s,
          {"initdb", "-D", data, "-U", "zelto", "-A", "trust", "-E", "UTF8", "--locale=C",
           "--no-sync"},
          s.as_user, s.dir + "/initdb.log");
    // A port found free can be taken before the server binds it: a few tries.
    for (int attempt = 0;; ++attempt) {
        s.port = free_port();
        {
            std::ofstream conf(data + "/postgresql.conf", std::ios::app);
            conf << "\nlisten_addresses = '127.0.0.1'\n"
                 << "port = " << s.port << "\n"
                 << "unix_socket_directories = '" << s.dir << "'\n"
                 << "fsync = off\nfull_page_writes = off\nshared_buffers = 16MB\n";
            if (!conf) {
                throw std::runtime_error("cannot write PostgreSQL's settings");
            }
        }
        if (run(s, start_args(s), s.as_user, s.dir + "/pg_ctl.log") == 0) {
            break;
        }
        if (attempt == 4) {
            throw std::runtime_error("PostgreSQL did not start:\n" +
                                     read_text(s.dir + "/server.log"));
        }
    }
    s.running = true;
}

} // namespace

bool pg_available(std::string* why) {
    PgServer& s = server();
    std::lock_guard<std::mutex> lock(s.mutex);
    look(s);
    if (s.bin.empty() && why != nullptr) {
        *why = s.problem;
    }
    return !s.bin.empty();
}

std::string pg_test_database(const std::string& name) {
    PgServer& s = server();
    std::lock_guard<std::mutex> lock(s.mutex);
    start(s);
    // A name PostgreSQL takes unquoted: lower-case letters, digits and underscores.
    std::string database = "t";
    for (char c : name) {
        if (database.size() >= 40) {
            break;
        }
        database += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c
                    : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a')
                                             : '_';
    }
    database += "_" + std::to_string(++s.databases);
    check(s, {"createdb", "-h", "127.0.0.1", "-p", std::to_string(s.port), "-U", "zelto", database},
          false, s.dir + "/createdb.log");
    return "postgresql://zelto@127.0.0.1:" + std::to_string(s.port) + "/" + database;
}

std::string pg_data_dir() {
    PgServer& s = server();
    std::lock_guard<std::mutex> lock(s.mutex);
    start(s);
    return s.dir + "/data";
}

int pg_port() {
    PgServer& s = server();
    std::lock_guard<std::mutex> lock(s.mutex);
    start(s);
    return s.port;
}

void pg_restart() {
    PgServer& s = server();
    std::lock_guard<std::mutex> lock(s.mutex);
    start(s);
    check(s, {"pg_ctl", "-D", s.dir + "/data", "-m", "fast", "-w", "-t", "60", "stop"}, s.as_user,
          s.dir + "/pg_ctl.log");
    check(s, start_args(s), s.as_user, s.dir + "/pg_ctl.log");
}
