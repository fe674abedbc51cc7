// nginx in front of zelto-board with the shipped config, board/deploy/nginx.conf: the real
// nginx (an unprivileged process, its prefix, pid, logs and temporary files in a folder of the
// test's own, TLS with a throwaway certificate made by openssl) on free loopback ports, in
// front of two real `zelto-board serve` on one SQLite store. Only the config's lines that name
// a deployment's own values (listen, the upstream's servers, the certificate, the logs) are
// rewritten; everything else is the file as shipped. Skipped without nginx or openssl.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"
#include "wait.h"

namespace fs = std::filesystem;

namespace {

// What nginx itself answers (board/deploy/nginx.conf's named locations), to tell its refusals
// from the service's.
const char* const too_large_text = "larger than this address accepts";
const char* const too_many_text = "too many requests from this address";
const char* const unavailable_text = "the board is not answering";
// A board no run was ever posted to: its read is an empty page.
const std::string empty_board = "/v1/boards/" + std::string(64, '0') + "/1";

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

bool port_answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool answered =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return answered;
}

// The user nginx runs as when the tests run as root: nobody (uid 0 would be a privileged nginx).
struct Unprivileged {
    bool needed = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Unprivileged unprivileged_user() {
    Unprivileged user;
    if (geteuid() != 0) {
        return user;
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody != nullptr) {
        user = {true, nobody->pw_uid, nobody->pw_gid};
    }
    return user;
}

// A program started by the test, its output in a file; stopped (SIGTERM, then SIGKILL) when it
// goes out of scope.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts program with args; as `user` when that is needed.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::string& output, const Unprivileged& user = {}) {
        std::vector<std::string> words = {program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        output_ = output;
        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
                _exit(126);
            }
            if (user.needed &&
                (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) {
                _exit(126);
            }
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return pid_ > 0;
    }

    bool running() {
        if (pid_ <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void kill_now() { stop(SIGKILL); }

    void stop(int signal_number = SIGTERM) {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, signal_number);
        if (!wait_until([&] { return !running(); }, 30)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::string output() const { return programs::read_text(output_); }

  private:
    pid_t pid_ = -1;
    std::string output_;
};

bool run_quietly(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Each line of the shipped config that names a deployment's own value, rewritten for the test;
// *missing names each kind of line the rewrite expects and did not find, so that an edit of the
// file that the rewrite no longer fits fails the test instead of leaving a line untested.
struct Setting {
    int tls_port = 0;
    int plain_port = 0;
    std::vector<int> servers;
    std::string dir;
};

std::string rewrite_config(const std::string& shipped, const Setting& setting,
                           std::vector<std::string>* missing) {
    std::istringstream lines(shipped);
    std::ostringstream out;
    int tls = 0, plain = 0, certificates = 0, keys = 0, logs = 0;
    size_t servers = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t indent = line.find_first_not_of(' ');
        const std::string text = indent == std::string::npos ? "" : line.substr(indent);
        const std::string pad(indent == std::string::npos ? 0 : indent, ' ');
        const auto starts = [&](const char* word) { return text.rfind(word, 0) == 0; };
        if (starts("listen [::]")) {
            continue; // loopback over IPv4 only
        }
        if (starts("listen 443 ")) {
            out << pad << "listen 127.0.0.1:" << setting.tls_port << text.substr(10) << "\n";
            ++tls;
        } else if (starts("listen 80;")) {
            out << pad << "listen 127.0.0.1:" << setting.plain_port << ";\n";
            ++plain;
        } else if (starts("server ") && text.find(':') != std::string::npos) {
            // An upstream's server: the test's, in order; those past the test's are left out.
            if (servers < setting.servers.size()) {
                const size_t end = text.find_first_of(" ;", 7);
                out << pad << "server 127.0.0.1:" << setting.servers[servers] << text.substr(end)
                    << "\n";
            }
            ++servers;
        } else if (starts("ssl_certificate ")) {
            out << pad << "ssl_certificate " << setting.dir << "/cert.pem;\n";
            ++certificates;
        } else if (starts("ssl_certificate_key ")) {
            out << pad << "ssl_certificate_key " << setting.dir << "/key.pem;\n";
            ++keys;
        } else if (starts("access_log ") || starts("error_log ")) {
            out << pad << text.substr(0, text.find(' ')) << " " << setting.dir << "/"
                << (starts("access_log ") ? "access" : "error") << ".log;\n";
            ++logs;
        } else {
            out << line << "\n";
        }
    }
    const auto expect = [&](bool found, const char* what) {
        if (!found) {
            missing->push_back(what);
        }
    };
    expect(tls == 1, "one 'listen 443 ...' line");
    expect(plain == 1, "one 'listen 80;' line");
    expect(servers >= setting.servers.size(), "an upstream of as many servers as the test starts");
    expect(certificates == 1 && keys == 1, "one ssl_certificate and one ssl_certificate_key");
    expect(logs >= 2, "the logs' lines");
    return out.str();
}

// nginx's own main config around the shipped one: everything it writes in the test's folder.
std::string main_config(const std::string& dir) {
    return "daemon off;\n"
           "worker_processes 1;\n"
           "pid " +
           dir +
           "/nginx.pid;\n"
           "error_log " +
           dir +
           "/error.log info;\n"
           "events { worker_connections 256; }\n"
           "http {\n"
           "    access_log " +
           dir +
           "/access.log;\n"
           "    client_body_temp_path " +
           dir +
           "/body;\n"
           "    proxy_temp_path " +
           dir +
           "/proxy;\n"
           "    fastcgi_temp_path " +
           dir +
           "/fastcgi;\n"
           "    uwsgi_temp_path " +
           dir +
           "/uwsgi;\n"
           "    scgi_temp_path " +
           dir +
           "/scgi;\n"
           "    include " +
           dir +
           "/zelto-board.conf;\n"
           "}\n";
}

class NginxFront : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(ZELTO_NGINX).empty()) {
            GTEST_SKIP() << "no nginx (scripts/install-deps --test installs it)";
        }
        if (!run_quietly("openssl version >/dev/null 2>&1")) {
            GTEST_SKIP() << "no openssl command to make the test's certificate";
        }
        char pattern[] = "/tmp/zelto-nginx-front-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const Unprivileged user = unprivileged_user();

        // The throwaway certificate, for 127.0.0.1, that the clients trust alone.
        ASSERT_TRUE(run_quietly("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                                "-nodes -days 1 -subj "
                                "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                dir_ + "/key.pem -out " + dir_ + "/cert.pem >" + dir_ +
                                "/openssl.log 2>&1"))
            << programs::read_text(dir_ + "/openssl.log");

        // Two servers on one store, as a deployment runs N of them.
        const std::string store = "sqlite:" + dir_ + "/board.sqlite";
        for (int i = 0; i < 2; ++i) {
            const int port = free_port();
            ASSERT_NE(port, 0);
            ports_.push_back(port);
            servers_.push_back(std::make_unique<Child>());
            ASSERT_TRUE(servers_.back()->start(
                ZELTO_BOARD_PROGRAM,
                {"serve", "--store", store, "--listen", "127.0.0.1:" + std::to_string(port)},
                dir_ + "/server" + std::to_string(i) + ".log"));
            // The first makes the store's tables before the second opens it.
            Child& server = *servers_.back();
            ASSERT_TRUE(wait_until(
                [&] { return !server.running() || direct(port).Get(empty_board) != nullptr; },
                120));
            ASSERT_TRUE(server.running()) << "zelto-board serve stopped on port " << port << ":\n"
                                          << server.output();
        }

        setting_ = {free_port(), free_port(), ports_, dir_};
        std::vector<std::string> missing;
        const std::string shipped =
            programs::read_text(std::string(ZELTO_SOURCE_DIR) + "/board/deploy/nginx.conf");
        ASSERT_FALSE(shipped.empty());
        programs::write_text(dir_ + "/zelto-board.conf",
                             rewrite_config(shipped, setting_, &missing));
        ASSERT_TRUE(missing.empty())
            << "board/deploy/nginx.conf lacks " << ::testing::PrintToString(missing);
        programs::write_text(dir_ + "/nginx.conf", main_config(dir_));
        if (user.needed) {
            ASSERT_TRUE(run_quietly("chown -R " + std::to_string(user.uid) + ":" +
                                    std::to_string(user.gid) + " " + dir_));
        }
        ASSERT_TRUE(nginx_.start(
            ZELTO_NGINX, {"-e", dir_ + "/error.log", "-p", dir_ + "/", "-c", dir_ + "/nginx.conf"},
            dir_ + "/nginx.log", user));
        ASSERT_TRUE(wait_until(
            [&] {
                return !nginx_.running() ||
                       (port_answers(setting_.tls_port) && port_answers(setting_.plain_port));
            },
            60));
        ASSERT_TRUE(nginx_.running())
            << "nginx stopped:\n"
            << nginx_.output() << programs::read_text(dir_ + "/error.log");
    }

    void TearDown() override {
        nginx_.stop();
        servers_.clear();
        if (!dir_.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        } else if (!dir_.empty()) {
            std::cout << "the test's nginx, servers and store are kept in " << dir_ << "\n";
        }
    }

    // A client of nginx over TLS that trusts the test's certificate alone.
    std::unique_ptr<httplib::SSLClient> front() {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", setting_.tls_port);
        client->set_ca_cert_path(dir_ + "/cert.pem");
        client->enable_server_certificate_verification(true);
        client->set_connection_timeout(10);
        client->set_read_timeout(60);
        client->set_write_timeout(60);
        return client;
    }

    static httplib::Client direct(int port) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10);
        client.set_read_timeout(60);
        return client;
    }

    std::string dir_;
    Setting setting_;
    std::vector<int> ports_;
    std::vector<std::unique_ptr<Child>> servers_;
    Child nginx_;
};

TEST_F(NginxFront, ABoardIsReadThroughItAsFromTheServiceOverTls) {
    auto client = front();
    const auto through = client->Get(empty_board);
    ASSERT_TRUE(through) << "no answer over TLS: " << httplib::to_string(through.error());
    const auto own = direct(ports_[0]).Get(empty_board);
    ASSERT_TRUE(own);
    EXPECT_EQ(through->status, 200);
    EXPECT_EQ(through->body, own->body);
    EXPECT_EQ(through->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(through->get_header_value("Strict-Transport-Security"), "max-age=31536000");
    // A refusal of the service's own passes through as it gave it.
    const auto bad = client->Get("/v1/boards/not-a-level/1");
    ASSERT_TRUE(bad);
    const auto bad_own = direct(ports_[0]).Get("/v1/boards/not-a-level/1");
    ASSERT_TRUE(bad_own);
    EXPECT_EQ(bad->status, bad_own->status);
    EXPECT_EQ(bad->body, bad_own->body);
    EXPECT_GE(bad->status, 400);
}

TEST_F(NginxFront, PlainHttpIsSentToHttps) {
    httplib::Client plain("127.0.0.1", setting_.plain_port);
    const auto answer = plain.Get(empty_board + "?count=5");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 301);
    EXPECT_EQ(answer->get_header_value("Location"), "https://127.0.0.1" + empty_board + "?count=5");
}

TEST_F(NginxFront, BodiesOverTheirCapAreRefusedByNginxInOneLineOfJson) {
    struct Case {
        const char* path;
        size_t bytes;
        bool refused;
    };
    const size_t MiB = 1024 * 1024;
    const Case cases[] = {
        {"/v1/names", 4 * 1024 + 1, true},
        {"/v1/levels", 6 * MiB + 1, true},
        {"/v1/runs", 12 * MiB + 1, true},
        {empty_board.c_str(), 1025, true}, // a body where none belongs
        // The largest run replay (30 minutes: 10,368,000 bytes and its header) reaches the
        // service, which answers for itself.
        {"/v1/runs", 10368000 + 4096 + 64, false},
        {"/v1/names", 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + ", " + std::to_string(c.bytes) + " bytes");
        auto client = front();
        const auto answer = client->Post(c.path, std::string(c.bytes, 'x'), "application/json");
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        if (c.refused) {
            EXPECT_EQ(answer->status, 413);
            EXPECT_NE(answer->body.find(too_large_text), std::string::npos) << answer->body;
            EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
            EXPECT_EQ(answer->body.find('\n'), answer->body.size() - 1) << "one line";
        } else {
            EXPECT_EQ(answer->body.find(too_large_text), std::string::npos) << answer->body;
            EXPECT_EQ(answer->status, 400) << answer->body; // the service's: not JSON
        }
    }
}

TEST_F(NginxFront, ABurstOfPostsIsRefusedPastItsAllowanceAndReadsGoOn) {
    auto client = front();
    int passed = 0, refused = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 15; ++i) {
        const auto answer = client->Post("/v1/names", "{}", "application/json");
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        if (answer->status == 429) {
            ++refused;
            EXPECT_NE(answer->body.find(too_many_text), std::string::npos) << answer->body;
            EXPECT_EQ(answer->get_header_value("Retry-After"), "1");
        } else {
            ++passed;
            EXPECT_EQ(answer->status, 400) << answer->body; // the service's refusal of "{}"
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One a second, five more at once: the first six pass, and one more each second the burst
    // took.
    EXPECT_GE(passed, 6);
    EXPECT_LE(passed, 6 + static_cast<int>(seconds) + 1) << "in " << seconds << " s";
    EXPECT_GT(refused, 0);
    // Reads are counted apart: a page still shows its board.
    for (int i = 0; i < 10; ++i) {
        const auto answer = client->Get(empty_board);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

TEST_F(NginxFront, APagesReadsPassAndAFloodOfThemIsRefused) {
    auto client = front();
    std::vector<int> statuses;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        const auto answer = client->Get(empty_board);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        statuses.push_back(answer->status);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 20 a second with 40 more at once: the first 41 pass whatever the machine's speed.
    for (int i = 0; i < 41; ++i) {
        EXPECT_EQ(statuses[static_cast<size_t>(i)], 200) << "read " << i;
    }
    const auto passed = std::count(statuses.begin(), statuses.end(), 200);
    const auto refused = std::count(statuses.begin(), statuses.end(), 429);
    EXPECT_EQ(passed + refused, 200);
    EXPECT_LE(passed, 41 + static_cast<long>(seconds * 20) + 1) << "in " << seconds << " s";
}

TEST_F(NginxFront, AServerKilledIsPassedOverAndNoneLeftIsSaidInJson) {
    servers_[1]->kill_now();
    for (int i = 0; i < 10; ++i) {
        auto client = front(); // a connection of its own each: nginx picks a server for each
        const auto answer = client->Get(empty_board);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << "read " << i << ": " << answer->body;
    }
    servers_[0]->kill_now();
    auto client = front();
    const auto answer = client->Get(empty_board);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_NE(answer->body.find(unavailable_text), std::string::npos) << answer->body;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
}

} // namespace
