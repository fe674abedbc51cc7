// zelto-board serve as it runs: the real program on 127.0.0.1 (a free port) over a SQLite
// store, sent what players and attackers send. Forged and replayed signatures, runs of another
// board, hostile strings in every field (the database's every row the same after), bodies
// too large, requests dripped a byte at a time, idle sockets by the dozen, CORS and the site's
// files. With zelto-board verify beside it: the committed runs posted by zelto-board submit and
// verified on their boards, and a run changed at one frame or not steady rejected.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "board_test_client.h"
#include "run_program.h"

using nlohmann::json;

namespace {

const std::string board_program = ZELTO_BOARD_PROGRAM;
const std::string level_a(64, 'a');
const std::string board_a = level_a + "/1";
const uint32_t ten_seconds = 0x41200000u;

std::string test_name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One zelto-board process: serve or verify, its output in a file of its own.
struct BoardProcess {
    pid_t pid = -1;
    std::string output;
    int port = 0;

    bool start(const std::string& dir, const std::string& name,
               const std::vector<std::string>& args) {
        output = dir + "/" + name + ".txt";
        pid = programs::start_program(board_program, {}, output, args);
        return pid > 0;
    }
    // Waits for serve's "listening on HOST:PORT" line; false when it ended first.
    bool wait_listening() {
        const bool up = wait_until(
            [&] {
                const std::string text = programs::read_text(output);
                const size_t at = text.find("listening on 127.0.0.1:");
                if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                    port = atoi(text.c_str() + at + strlen("listening on 127.0.0.1:"));
                    return true;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = -1; // ended, and reaped
                    return true;
                }
                return false;
            },
            60);
        return up && port > 0;
    }
    // SIGTERM, then its exit status (128 + signal when killed).
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        return wait_for_exit();
    }
    // Its exit status once it ends by itself (killed after 20 s).
    int wait_for_exit() {
        if (pid <= 0) return -1;
        int status = 0;
        const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~BoardProcess() { stop(); }
};

// Every row of every table of the SQLite file, as text: equal before and after means the
// database is unchanged.
std::string database_rows(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    std::string rows;
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) {
        const char* name = (const char*)sqlite3_column_text(list, 0);
        const char* sql = (const char*)sqlite3_column_text(list, 1);
        rows +=
            std::string(name != nullptr ? name : "") + ": " + (sql != nullptr ? sql : "") + "\n";
        if (sql != nullptr && strncmp(sql, "CREATE TABLE", 12) == 0) tables.push_back(name);
    }
    sqlite3_finalize(list);
    for (const std::string& table : tables) {
        sqlite3_stmt* all = nullptr;
        // The table's name comes from the database itself, quoted as an identifier.
        const std::string sql = "SELECT * FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &all, nullptr) != SQLITE_OK) continue;
        while (sqlite3_step(all) == SQLITE_ROW) {
            rows += table + ":";
            for (int c = 0; c < sqlite3_column_count(all); ++c) {
                const unsigned char* v = sqlite3_column_text(all, c);
                rows += " " + (v != nullptr ? std::string((const char*)v,
                                                          (size_t)sqlite3_column_bytes(all, c))
                                            : std::string("NULL"));
            }
            rows += "\n";
        }
        sqlite3_finalize(all);
    }
    sqlite3_close(db);
    return rows;
}

class BoardEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = programs::work_dir_in("board_end_to_end", test_name());
        database = dir + "/board.sqlite";
    }

    // Starts serve on a free port with the SQLite store and the options given. Skips the test
    // while the build has no SQLite driver.
    void serve(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"serve", "--store", "sqlite:" + database, "--listen",
                                         "127.0.0.1:0"};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(server.start(dir, "serve", args));
        if (!server.wait_listening()) {
            const std::string output = programs::read_text(server.output);
            if (output.find("no store driver is built yet") != std::string::npos) {
                GTEST_SKIP() << "the SQLite store is not built yet: " << output;
            }
            FAIL() << output;
        }
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port);
        client->set_read_timeout(20, 0);
    }
    // Starts zelto-board verify on the same store. Skips the test while it is not built.
    void verify() {
        ASSERT_TRUE(verifier.start(dir, "verify", {"verify", "--store", "sqlite:" + database}));
        // Either it keeps running, draining the queue, or it ends at once saying why.
        int status = 0;
        const bool ended =
            wait_until([&] { return waitpid(verifier.pid, &status, WNOHANG) == verifier.pid; }, 2);
        if (ended) {
            verifier.pid = -1;
            const std::string output = programs::read_text(verifier.output);
            if (output.find("not built yet") != std::string::npos) {
                GTEST_SKIP() << "zelto-board verify is not built yet: " << output;
            }
            FAIL() << "zelto-board verify ended: " << output;
        }
    }
    bool skipped_or_failed() { return IsSkipped() || HasFatalFailure(); }
    // Waits for the run's verdict; its status answer.
    json verdict_of(const std::string& id, int seconds = 120) {
        json status;
        wait_until(
            [&] {
                const httplib::Result r = client->Get(("/v1/runs/" + id).c_str());
                if (!r || r->status != 200) return false;
                status = json::parse(r->body, nullptr, false);
                return status.is_object() && status["status"] != "pending";
            },
            seconds);
        return status;
    }

    httplib::Result post(const std::string& path, const json& body,
                         const httplib::Headers& headers = {}) {
        return client->Post(path.c_str(), headers, body.dump(), "application/json");
    }
    static std::string error_of(const httplib::Result& r) {
        if (!r) return "no answer";
        const json body = json::parse(r->body, nullptr, false);
        return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
    }
    // A raw request and what comes back until the server closes or ms pass.
    std::string raw(const std::string& request, int ms = 5000) {
        const int sock = board_test::connect_to(server.port);
        if (sock < 0) return "cannot connect";
        board_test::send_all(sock, request);
        const std::string answer = board_test::read_until_closed(sock, ms);
        close(sock);
        return answer;
    }
    // A normal read's seconds from connecting to its answer.
    double timed_read() {
        httplib::Client fresh("127.0.0.1", server.port);
        fresh.set_read_timeout(30, 0);
        const auto start = std::chrono::steady_clock::now();
        const httplib::Result r = fresh.Get(("/v1/boards/" + board_a).c_str());
        EXPECT_TRUE(r && r->status == 200);
        return seconds_since(start);
    }

    std::string dir;
    std::string database;
    BoardProcess server;
    BoardProcess verifier;
    std::unique_ptr<httplib::Client> client;
    const board::KeyPair player = board::key_pair_new();
};

// A signed run is taken once; a forged signature, the same request again (its nonce used),
// a run replay of another level than the board's or of other rules are refused.
TEST_F(BoardEndToEnd, SignaturesNoncesAndBoardsChecked) {
    serve();
    if (skipped_or_failed()) return;
    const std::string replay = board_test::made_up_replay(level_a, 1);
    const json body = board_test::run_body(player, replay, board_a, ten_seconds);
    httplib::Result r = post("/v1/runs", body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
    const std::string id = json::parse(r->body)["id"];
    const std::string rows = database_rows(database);

    r = post("/v1/runs", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409) << "the same signed request twice";
    json forged = board_test::run_body(board::key_pair_new(), replay, board_a, ten_seconds);
    forged["key"] = player.public_hex();
    r = post("/v1/runs", forged);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << r->body;
    const std::string other = board_test::made_up_replay(level_a, 1, 9);
    r = post("/v1/runs", board_test::run_body(player, other, board_a, ten_seconds, body["nonce"]));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409) << "another run with a used nonce";
    r = post("/v1/runs", board_test::run_body(player, board_test::made_up_replay(level_a, 2),
                                              board_a, ten_seconds));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    r = post("/v1/runs",
             board_test::run_body(player, board_test::made_up_replay(std::string(64, 'b'), 1),
                                  board_a, ten_seconds));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    EXPECT_EQ(database_rows(database), rows) << "a refused run changed the database";

    r = client->Get(("/v1/runs/" + id).c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["status"], "pending");
    r = client->Get(("/v1/runs/" + id + "/replay").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, replay);
    EXPECT_EQ(server.stop(), 0) << programs::read_text(server.output);
}

// SQL's and the shell's favourite strings in every field and every part of every path: each
// refused with a one-line reason, and every row of the database as it was. A name of that form
// is a name like any other, kept as the text it is.
TEST_F(BoardEndToEnd, HostileStringsLeaveTheDatabaseUnchanged) {
    serve();
    if (skipped_or_failed()) return;
    const std::string replay = board_test::made_up_replay(level_a, 1);
    httplib::Result r =
        post("/v1/runs", board_test::run_body(player, replay, board_a, ten_seconds));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202);
    const std::string id = json::parse(r->body)["id"];
    r = post("/v1/names", board_test::name_body(player, "Ana"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string rows = database_rows(database);
    ASSERT_NE(rows.find("Ana"), std::string::npos) << rows;
    const std::vector<std::string> hostile = {
        "' OR '1'='1",
        "'; DROP TABLE runs; --",
        "\"; DELETE FROM names; --",
        "1 UNION SELECT * FROM sqlite_master",
        "%27%20OR%201=1",
        "../../board.sqlite",
        "a\nb",
        std::string(3000, '\''),
    };
    auto encoded = [](const std::string& text) {
        std::string out;
        for (char byte : text) {
            const unsigned char c = (unsigned char)byte;
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += isalnum(c) ? std::string(1, (char)c) : std::string(hex);
        }
        return out;
    };
    for (const std::string& h : hostile) {
        SCOPED_TRACE(h.substr(0, 40));
        for (const char* field : {"key", "board", "time", "nonce", "signature"}) {
            json body = board_test::run_body(player, replay, board_a, ten_seconds);
            body[field] = h;
            r = post("/v1/runs", body);
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->status >= 400 && r->status < 500) << field << ": " << r->status;
            EXPECT_EQ(error_of(r).find('\n'), std::string::npos);
        }
        for (const char* field : {"key", "nonce", "signature"}) {
            json body = board_test::name_body(player, "Ana");
            body[field] = h;
            r = post("/v1/names", body);
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->status >= 400 && r->status < 500) << field << ": " << r->status;
        }
        r = post("/v1/levels", {{"level", h}, {"meta", h}});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->status >= 400 && r->status < 500);
        const std::string e = encoded(h);
        for (const std::string& path :
             {"/v1/runs/" + e, "/v1/runs/" + e + "/replay", "/v1/runs/" + e + "/ghost",
              "/v1/levels/" + e, "/v1/boards/" + e + "/1", "/v1/boards/" + level_a + "/" + e,
              "/v1/boards/" + level_a + "/1?from=" + e, "/v1/boards/" + level_a + "/1?count=" + e,
              "/v1/boards/" + level_a + "/1?around=" + e}) {
            r = client->Get(path.c_str());
            ASSERT_TRUE(r) << path;
            EXPECT_TRUE(r->status == 400 || r->status == 404 || r->status == 414) << path;
        }
    }
    EXPECT_EQ(database_rows(database), rows) << "a refused request changed the database";

    for (const std::string& h : hostile) {
        std::string why;
        if (!board::name_is_valid(h, &why)) continue;
        r = post("/v1/names", board_test::name_body(player, h));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        r = client->Get(("/v1/runs/" + id).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(json::parse(r->body)["name"], h);
    }
    r = client->Get(("/v1/runs/" + id + "/replay").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, replay) << "the run is still there";
}

// A body beyond the cap is refused at its headers; one dripped a byte at a time, headers or
// body, is cut off at the request's deadline; all the while a normal read answers at once.
TEST_F(BoardEndToEnd, OversizedAndSlowRequestsCutOff) {
    serve({"--request-timeout", "1.5", "--read-timeout", "1"});
    if (skipped_or_failed()) return;
    auto start = std::chrono::steady_clock::now();
    std::string answer =
        raw("POST /v1/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: 999999999\r\n\r\n{\"key\":");
    EXPECT_NE(answer.find(" 413 "), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"error\""), std::string::npos) << answer;
    EXPECT_LT(seconds_since(start), 3.0);
    answer = raw("POST /v1/names HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_NE(answer.find(" 413 "), std::string::npos) << answer;

    // A whole body over the cap, sent in chunks with no length ahead, while the answer is read.
    {
        const int sock = board_test::connect_to(server.port);
        ASSERT_GE(sock, 0);
        std::thread sender([sock] {
            board_test::send_all(sock, "POST /v1/runs HTTP/1.1\r\nHost: x\r\n"
                                       "Transfer-Encoding: chunked\r\n\r\n");
            const std::string chunk(1 << 20, 'x');
            char size_line[32];
            snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
            for (int i = 0; i < 13; ++i) {
                if (!board_test::send_all(sock, size_line + chunk + "\r\n")) break;
            }
        });
        answer = board_test::read_until_closed(sock, 10000);
        shutdown(sock, SHUT_RDWR);
        sender.join();
        close(sock);
        EXPECT_NE(answer.find(" 413 "), std::string::npos) << answer.substr(0, 200);
    }

    // A large body on a slow line (400 KB over 2 s, past the 1.5 s) arrives whole and is
    // answered: the deadline moves on with every 32 KB received.
    {
        const int sock = board_test::connect_to(server.port);
        ASSERT_GE(sock, 0);
        const std::string body = "{\"level\": \"" + std::string(400000, 'A') + "\"}";
        board_test::send_all(sock, "POST /v1/levels HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                   "Content-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n");
        for (size_t at = 0; at < body.size(); at += 20000) {
            ASSERT_TRUE(board_test::send_all(sock, body.substr(at, 20000)));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        answer = board_test::read_until_closed(sock, 5000);
        close(sock);
        EXPECT_EQ(answer.rfind("HTTP/1.1 422 ", 0), 0u) << answer.substr(0, 200);
    }

    // Slow clients: one drips its headers, one its body, a byte every 200 ms.
    const std::string slow_headers = "GET /v1/boards/" + board_a +
                                     " HTTP/1.1\r\nHost: x\r\n"
                                     "X-Slow: " +
                                     std::string(200, 'a') + "\r\n\r\n";
    const std::string slow_body =
        "POST /v1/names HTTP/1.1\r\nHost: x\r\nContent-Length: 200\r\n\r\n" + std::string(200, ' ');
    for (const std::string& dripped : {slow_headers, slow_body}) {
        const int sock = board_test::connect_to(server.port);
        ASSERT_GE(sock, 0);
        start = std::chrono::steady_clock::now();
        bool cut = false;
        double fastest_read = 1e9;
        for (size_t i = 0; i < dripped.size() && seconds_since(start) < 8.0; ++i) {
            if (!board_test::send_all(sock, dripped.substr(i, 1))) {
                cut = true;
                break;
            }
            bool closed = false;
            board_test::read_until_closed(sock, 200, &closed);
            if (closed) {
                cut = true;
                break;
            }
            if (i % 5 == 0) fastest_read = std::min(fastest_read, timed_read());
        }
        const double lasted = seconds_since(start);
        close(sock);
        EXPECT_TRUE(cut) << "a request dripped for " << lasted << " s is still open";
        EXPECT_LT(lasted, 4.0);
        EXPECT_LT(fastest_read, 2.0) << "a normal read waited behind the slow client";
    }
}

// 30 sockets opened and left idle, against 4 workers: a normal request still answers at once,
// as the idle connections are given up for it; so does a keep-alive client between requests.
TEST_F(BoardEndToEnd, IdleSocketsDoNotHoldUpOthers) {
    serve({"--threads", "4", "--idle-timeout", "30"});
    if (skipped_or_failed()) return;
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i) {
        const int sock = board_test::connect_to(server.port);
        ASSERT_GE(sock, 0);
        idle.push_back(sock);
    }
    for (int i = 0; i < 5; ++i) EXPECT_LT(timed_read(), 2.0);
    for (int i = 0; i < 3; ++i) {
        const httplib::Result r = client->Get(("/v1/boards/" + board_a).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    for (int sock : idle) close(sock);
    EXPECT_EQ(server.stop(), 0) << "stopping with connections open";
}

// Beyond --max-connections a connection is told 503 at once; once the connections holding the
// server are done, it serves again.
TEST_F(BoardEndToEnd, ConnectionsBeyondTheCapRefused) {
    serve({"--threads", "2", "--max-connections", "2", "--request-timeout", "3"});
    if (skipped_or_failed()) return;
    // Two requests begun and not finished: neither is idle, both hold their worker.
    std::vector<int> holding;
    for (int i = 0; i < 2; ++i) {
        holding.push_back(board_test::connect_to(server.port));
        ASSERT_GE(holding.back(), 0);
        board_test::send_all(holding.back(), "GET /v1/boards/" + board_a + " HTTP/1.1\r\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string refused =
        raw("GET /v1/boards/" + board_a + " HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
    EXPECT_NE(refused.find(" 503 "), std::string::npos) << refused;
    EXPECT_NE(refused.find("too many connections"), std::string::npos) << refused;
    for (int sock : holding) close(sock);
    EXPECT_TRUE(wait_until(
        [&] {
            httplib::Client fresh("127.0.0.1", server.port);
            const httplib::Result r = fresh.Get(("/v1/boards/" + board_a).c_str());
            return r && r->status == 200;
        },
        10));
}

// SIGTERM while a run's body is on its way: the run is answered and kept, new connections are
// no longer taken, and serve ends with status 0.
TEST_F(BoardEndToEnd, StopsCleanlyWithARequestInFlight) {
    serve();
    if (skipped_or_failed()) return;
    const std::string replay = board_test::made_up_replay(level_a, 1);
    const std::string body = board_test::run_body(player, replay, board_a, ten_seconds).dump();
    const int sock = board_test::connect_to(server.port);
    ASSERT_GE(sock, 0);
    ASSERT_TRUE(board_test::send_all(sock, "POST /v1/runs HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" +
                                               body.substr(0, body.size() / 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(server.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(board_test::connect_to(server.port), 0) << "a new connection taken while stopping";
    ASSERT_TRUE(board_test::send_all(sock, body.substr(body.size() / 2)));
    const std::string answer = board_test::read_until_closed(sock, 10000);
    close(sock);
    EXPECT_EQ(answer.rfind("HTTP/1.1 202 ", 0), 0u) << answer;
    EXPECT_EQ(server.wait_for_exit(), 0) << programs::read_text(server.output);
    EXPECT_NE(database_rows(database).find(board::blake2b_256_hex(replay.data(), replay.size())),
              std::string::npos);
}

// GETs for any page, POSTs only from the origins named, preflights answered alike.
TEST_F(BoardEndToEnd, CrossOriginHeaders) {
    serve({"--origin", "https://zelto.example"});
    if (skipped_or_failed()) return;
    httplib::Result r =
        client->Get(("/v1/boards/" + board_a).c_str(), {{"Origin", "https://elsewhere.example"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*");
    r = client->Get("/v1/runs/nothing");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*") << "a GET's refusal too";

    r = post("/v1/names", board_test::name_body(player, "Ana"),
             {{"Origin", "https://zelto.example"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "https://zelto.example");
    r = post("/v1/names", board_test::name_body(player, "Eve"),
             {{"Origin", "https://elsewhere.example"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));

    r = client->Options("/v1/runs", {{"Origin", "https://zelto.example"},
                                     {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Headers", "content-type"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "https://zelto.example");
    EXPECT_NE(r->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
    EXPECT_NE(r->get_header_value("Access-Control-Allow-Headers").find("Content-Type"),
              std::string::npos);
    r = client->Options("/v1/runs", {{"Origin", "https://elsewhere.example"},
                                     {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
}

// The site's files from its folder, and nothing outside it however the path is spelled.
TEST_F(BoardEndToEnd, SiteFilesStayInTheirFolder) {
    const std::string site = dir + "/site";
    programs::write_text(site + "/index.html", "<p>the page</p>");
    programs::write_text(site + "/js/zelto.js", "var zelto;");
    programs::write_text(site + "/.hidden", "hidden");
    programs::write_text(dir + "/secret.txt", "the secret");
    std::filesystem::create_symlink(dir + "/secret.txt", site + "/link.txt");
    serve({"--site", site});
    if (skipped_or_failed()) return;
    httplib::Result r = client->Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "<p>the page</p>");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    r = client->Get("/js/zelto.js");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "var zelto;");
    const std::vector<std::string> refused = {"/../secret.txt",
                                              "/%2e%2e/secret.txt",
                                              "/js/../../secret.txt",
                                              "/js/%2E%2E%2F%2E%2E%2Fsecret.txt",
                                              "/..%2fsecret.txt",
                                              "//" + dir + "/secret.txt",
                                              "/link.txt",
                                              "/.hidden",
                                              "/js/..%5c..%5csecret.txt",
                                              "/%00",
                                              "/missing.html"};
    for (const std::string& path : refused) {
        const std::string answer =
            raw("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.find("the secret"), std::string::npos) << path;
        EXPECT_EQ(answer.find("hidden"), std::string::npos) << path;
        EXPECT_TRUE(answer.find(" 400 ") != std::string::npos ||
                    answer.find(" 403 ") != std::string::npos ||
                    answer.find(" 404 ") != std::string::npos)
            << path << ": " << answer.substr(0, 80);
    }
}

// The line of 64 hex digits in a program's output: the run's id that submit prints.
std::string id_line(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (board::is_lower_hex(line, 64)) return line;
    }
    return "";
}

// Level n's committed run (tests/runs/LevelN.txt) as zelto-headless records it, at path.
void record_committed_run(int level, const std::string& path, const std::string& dir) {
    const programs::ProgramRun played =
        programs::run_headless({"ZELTO_INPUT=" + std::string(ZELTO_SOURCE_DIR) +
                                    "/tests/runs/Level" + std::to_string(level) + ".txt",
                                "ZELTO_RECORD_RUN=" + path},
                               dir);
    ASSERT_EQ(played.status, 0) << played.output;
}

// The run replay's text with a digit of its frame-th frame's state hash changed.
std::string with_frame_changed(const std::string& text, size_t frame) {
    // The frames follow the "start player" line.
    size_t at = text.find("start player ");
    at = text.find('\n', at) + 1;
    for (size_t i = 1; i < frame; ++i) at = text.find('\n', at) + 1;
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // The state hash is the third word.
    const size_t state = line.find(' ', line.find(' ') + 1) + 1;
    char& digit = line[state + 15];
    digit = digit == '0' ? '1' : '0';
    return text.substr(0, at) + line + text.substr(end);
}

// The client's refusals, each one line naming what is wrong, nothing sent: a malformed key file
// (left as it was), a run replay that is missing or no run replay, a name that is none, a board
// that does not answer.
TEST_F(BoardEndToEnd, ClientRefusesWhatItCannotSend) {
    const std::string key = dir + "/board.key";
    programs::write_text(key, "zelto-board-key 1 not-hex\n");
    programs::write_text(dir + "/junk.run", "not a run replay\n");
    const std::string nowhere = "http://127.0.0.1:1";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"submit", dir + "/junk.run", "--board", nowhere, "--key", key}, 1, "malformed key file"},
        {{"name", "Ana", "--board", nowhere, "--key", key}, 1, "malformed key file"},
        {{"submit", dir + "/missing.run", "--board", nowhere, "--key", dir + "/new.key"},
         1,
         "missing.run: cannot open"},
        {{"submit", dir + "/junk.run", "--board", nowhere, "--key", dir + "/new.key"},
         1,
         "junk.run: line 1"},
        {{"name", "A\tB", "--board", nowhere, "--key", dir + "/new.key"}, 2, "control character"},
        {{"name", "Ana", "--board", "ftp://x", "--key", dir + "/new.key"}, 2, "--board: expected"},
        {{"name", "Ana", "--board", nowhere, "--key", dir + "/new.key"},
         1,
         "cannot reach the board"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const programs::ProgramRun run = programs::run_program(board_program, {}, dir, c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_EQ(programs::read_text(key), "zelto-board-key 1 not-hex\n");
}

// The committed runs posted by zelto-board submit as a player does, each verified by zelto-board
// verify and posted on its level's board; a second key's run of the same frames (another
// build's line) ties with it and ranks after it, the earlier verified.
TEST_F(BoardEndToEnd, CommittedRunsVerifiedOnTheirBoards) {
    serve();
    if (skipped_or_failed()) return;
    verify();
    if (skipped_or_failed()) return;
    std::vector<std::string> runs;
    for (int level = 1; level <= 14; ++level) {
        runs.push_back(dir + "/Level" + std::to_string(level) + ".run");
        record_committed_run(level, runs.back(),
                             programs::work_dir_in("board_end_to_end", test_name() + "_record_" +
                                                                           std::to_string(level)));
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port);
    const std::string key = dir + "/stick/PSP/SAVEDATA/ZELTO/board.key";
    std::vector<std::string> ids;
    for (size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> args = {"submit", runs[i], "--board", url, "--key", key};
        if (i == 0) args.push_back("--wait");
        const programs::ProgramRun submitted = programs::run_program(board_program, {}, dir, args);
        ASSERT_EQ(submitted.status, 0) << submitted.output;
        ids.push_back(id_line(submitted.output));
        if (i == 0) {
            EXPECT_NE(submitted.output.find("\nverified "), std::string::npos) << submitted.output;
        }
    }
    // The key's name, set by zelto-board name, shows beside every entry of the key.
    const programs::ProgramRun named = programs::run_program(
        board_program, {}, dir, {"name", "Zoë", "--board", url, "--key", key});
    ASSERT_EQ(named.status, 0) << named.output;
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE("Level " + std::to_string(i + 1));
        const json status = verdict_of(ids[i]);
        EXPECT_EQ(status["name"], "Zoë");
        ASSERT_EQ(status["status"], "verified") << status.dump();
        const httplib::Result r =
            client->Get(("/v1/boards/" + status["board"].get<std::string>()).c_str());
        ASSERT_TRUE(r);
        const json page = json::parse(r->body);
        ASSERT_EQ(page["entries"].size(), 1u) << r->body;
        EXPECT_EQ(page["entries"][0]["run"], ids[i]);
        EXPECT_EQ(page["entries"][0]["rank"], 1);
        EXPECT_EQ(page["entries"][0]["time"], status["time"]);
        EXPECT_GT(page["entries"][0]["time_ms"].get<int>(), 4000);
        EXPECT_EQ(page["entries"][0]["name"], "Zoë");
    }

    // The same frames from another key, recorded by another build: the same time, after.
    std::string text = programs::read_text(runs[0]);
    const size_t build = text.find("\nbuild ");
    ASSERT_NE(build, std::string::npos);
    text.insert(build + 7, "another ");
    const json first = verdict_of(ids[0]);
    uint32_t time_bits = (uint32_t)std::stoul(first["time"].get<std::string>(), nullptr, 16);
    const board::KeyPair second = board::key_pair_new();
    httplib::Result r =
        post("/v1/runs", board_test::run_body(second, text, first["board"], time_bits));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
    EXPECT_EQ(verdict_of(json::parse(r->body)["id"])["status"], "verified");
    r = client->Get(
        ("/v1/boards/" + first["board"].get<std::string>() + "?around=" + second.public_hex())
            .c_str());
    ASSERT_TRUE(r);
    const json page = json::parse(r->body);
    ASSERT_EQ(page["entries"].size(), 2u) << r->body;
    EXPECT_EQ(page["entries"][0]["run"], ids[0]);
    EXPECT_EQ(page["entries"][1]["key"], second.public_hex());
    EXPECT_EQ(page["entries"][1]["rank"], 2);
}

// A run replay changed at one frame, one played on the desktop's clock (not steady), and one
// of other rules on that rules' board: each taken, then rejected with its reason, and on no
// board.
TEST_F(BoardEndToEnd, ChangedAndUnsteadyRunsRejected) {
    serve();
    if (skipped_or_failed()) return;
    verify();
    if (skipped_or_failed()) return;
    const std::string run = dir + "/Level1.run";
    record_committed_run(1, run,
                         programs::work_dir_in("board_end_to_end", test_name() + "_record"));
    const std::string text = programs::read_text(run);
    RunReplay parsed;
    std::string error;
    ASSERT_TRUE(run_replay_parse(text.data(), text.size(), &parsed, &error)) << error;
    const std::string level = run_level_hash_hex(parsed.level);
    std::string other_rules = text;
    other_rules.replace(other_rules.find("\nrules 1\n"), 9, "\nrules 2\n");
    // The same frames on the desktop's clock, whose steps are not the console's blank.
    std::string unsteady = text;
    const size_t clock = unsteady.find("\nstart clock ");
    ASSERT_NE(clock, std::string::npos);
    unsteady.replace(clock, unsteady.find('\n', clock + 1) - clock, "\nstart clock wall");
    const struct {
        std::string replay;
        std::string board;
        const char* reason;
    } cases[] = {
        {with_frame_changed(text, 50), level + "/1", "differs at frame 50"},
        {unsteady, level + "/1", "not steady"},
        {other_rules, level + "/2", "other rules"},
    };
    // zelto-board submit verifies a run here first: the changed one is not sent.
    programs::write_text(dir + "/changed.run", cases[0].replay);
    const programs::ProgramRun submitted = programs::run_program(
        board_program, {}, dir,
        {"submit", dir + "/changed.run", "--board",
         "http://127.0.0.1:" + std::to_string(server.port), "--key", dir + "/board.key"});
    EXPECT_EQ(submitted.status, 1) << submitted.output;
    EXPECT_NE(submitted.output.find("does not verify here (differs at frame 50)"),
              std::string::npos)
        << submitted.output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const httplib::Result r =
            post("/v1/runs", board_test::run_body(player, c.replay, c.board, ten_seconds));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 202) << r->body;
        const json status = verdict_of(json::parse(r->body)["id"]);
        EXPECT_EQ(status["status"], "rejected") << status.dump();
        EXPECT_NE(status["reason"].get<std::string>().find(c.reason), std::string::npos)
            << status.dump();
        const httplib::Result page = client->Get(("/v1/boards/" + c.board).c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(json::parse(page->body)["total"], 0);
    }
}

} // namespace
