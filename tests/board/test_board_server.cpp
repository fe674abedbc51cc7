// The service's routes in this process over a store in memory (board_fake_store.h): signed
// runs and names taken once, forged and replayed ones refused, runs of another level or rules
// refused, hostile strings in every field refused with the store unchanged, shared levels
// linted, boards read, the limits on keys and addresses.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "board/server/board_server.h"
#include "board_fake_store.h"
#include "board_test_client.h"
#include "tools/level/level_file.h"

using nlohmann::json;

namespace {

const std::string level_a(64, 'a');
const std::string board_a = level_a + "/1";
const uint32_t ten_seconds = 0x41200000u;

// Every byte but the unreserved ones as %XX.
std::string percent_encoded(const std::string& text) {
    std::string out;
    for (char byte : text) {
        const unsigned char c = (unsigned char)byte;
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += (char)c;
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class BoardServerTest : public ::testing::Test {
  protected:
    void start(board::ServeSettings settings = {}) {
        settings.host = "127.0.0.1";
        settings.port = 0;
        server = std::make_unique<board::BoardServer>(&store, settings);
        std::string error;
        ASSERT_TRUE(server->bind(&error)) << error;
        serving = std::thread([this] { server->run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(10, 0);
    }
    void SetUp() override {}
    void TearDown() override {
        if (server) server->stop();
        if (serving.joinable()) serving.join();
    }

    httplib::Result post(const std::string& path, const json& body) {
        return client->Post(path.c_str(), body.dump(), "application/json");
    }
    // The answer's status and its one-line error ("" for none).
    static std::string error_of(const httplib::Result& r) {
        if (!r) return "no answer";
        const json body = json::parse(r->body, nullptr, false);
        return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
    }

    FakeStore store;
    std::unique_ptr<board::BoardServer> server;
    std::thread serving;
    std::unique_ptr<httplib::Client> client;
    const board::KeyPair player = board::key_pair_new();
};

TEST_F(BoardServerTest, SignedRunTakenOnceAndReadBack) {
    start();
    const std::string replay = board_test::made_up_replay(level_a, 1);
    const std::string id = board::blake2b_256_hex(replay.data(), replay.size());
    const std::string nonce = board::new_nonce();
    httplib::Result r =
        post("/v1/runs", board_test::run_body(player, replay, board_a, ten_seconds, nonce));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
    EXPECT_EQ(json::parse(r->body), json({{"id", id}, {"status", "pending"}}));

    r = client->Get(("/v1/runs/" + id).c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json status = json::parse(r->body);
    EXPECT_EQ(status["status"], "pending");
    EXPECT_EQ(status["board"], board_a);
    EXPECT_EQ(status["time"], "41200000");
    EXPECT_EQ(status["time_ms"], 10000);
    EXPECT_EQ(status["key"], player.public_hex());
    EXPECT_EQ(status["fingerprint"], board::key_fingerprint(player.public_hex()));
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*");

    r = client->Get(("/v1/runs/" + id + "/replay").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, replay);
    r = client->Get(("/v1/runs/" + id + "/ghost").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << "a pending run has no ghost";

    const int changes = store.changes();
    // The same request again, and the same run with a new nonce: both 409, nothing changed.
    r = post("/v1/runs", board_test::run_body(player, replay, board_a, ten_seconds, nonce));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    r = post("/v1/runs", board_test::run_body(player, replay, board_a, ten_seconds));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_NE(error_of(r).find("held already"), std::string::npos) << error_of(r);
    // Another run with a nonce the key used: a signed request sent again.
    const std::string other = board_test::made_up_replay(level_a, 1, 1);
    r = post("/v1/runs", board_test::run_body(player, other, board_a, ten_seconds, nonce));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_NE(error_of(r).find("nonce"), std::string::npos) << error_of(r);
    EXPECT_EQ(store.changes(), changes);

    store.decide_next(true, "verified", "0.0,1,2,idlel");
    r = client->Get(("/v1/boards/" + level_a + "/1").c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json page = json::parse(r->body);
    EXPECT_EQ(page["board"], board_a);
    EXPECT_EQ(page["total"], 1);
    ASSERT_EQ(page["entries"].size(), 1u);
    const json& entry = page["entries"][0];
    EXPECT_EQ(entry["rank"], 1);
    EXPECT_EQ(entry["run"], id);
    EXPECT_EQ(entry["time_ms"], 10000);
    EXPECT_EQ(entry["key"], player.public_hex());
    EXPECT_EQ(entry["date"].get<std::string>().size(), 20u);
    r = client->Get(("/v1/runs/" + id + "/ghost").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "0.0,1,2,idlel");
}

// A signature of another key, over other bytes, another board or another time: refused, and
// the store is not asked.
TEST_F(BoardServerTest, ForgedRunsRefused) {
    start();
    const std::string replay = board_test::made_up_replay(level_a, 1);
    const board::KeyPair thief = board::key_pair_new();
    std::vector<json> forged;
    json body = board_test::run_body(thief, replay, board_a, ten_seconds);
    body["key"] = player.public_hex(); // signed by another key
    forged.push_back(body);
    body = board_test::run_body(player, replay, board_a, ten_seconds);
    body["time"] = "41100000"; // a faster time than signed
    forged.push_back(body);
    body = board_test::run_body(player, replay, board_a, ten_seconds);
    body["replay"] = board_test::made_up_replay(level_a, 1, 5); // other bytes
    forged.push_back(body);
    body = board_test::run_body(player, replay, board_a, ten_seconds);
    body["nonce"] = board::new_nonce();
    forged.push_back(body);
    for (const json& b : forged) {
        const httplib::Result r = post("/v1/runs", b);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << r->body;
        EXPECT_EQ(error_of(r), "the signature is not this key's over this run");
    }
    EXPECT_EQ(store.changes(), 0);
}

// A run replay of another level than the board's, of other rules, or not a run replay.
TEST_F(BoardServerTest, RunsOfAnotherBoardRefused) {
    start();
    const struct {
        std::string replay;
        std::string board;
        const char* error;
    } cases[] = {
        {board_test::made_up_replay(std::string(64, 'b'), 1), board_a, "another level"},
        {board_test::made_up_replay(level_a, 2), board_a, "rules 2, the board's are 1"},
        {board_test::made_up_replay(level_a, 1), level_a + "/2", "rules 1, the board's are 2"},
        {"zelto-run 1\nnot a run\n", board_a, "replay: "},
    };
    for (const auto& c : cases) {
        const httplib::Result r =
            post("/v1/runs", board_test::run_body(player, c.replay, c.board, ten_seconds));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << r->body;
        EXPECT_NE(error_of(r).find(c.error), std::string::npos) << error_of(r);
    }
    EXPECT_EQ(store.changes(), 0);
}

TEST_F(BoardServerTest, NamesSignedAndTakenOnce) {
    start();
    const std::string nonce = board::new_nonce();
    httplib::Result r = post("/v1/names", board_test::name_body(player, "Zoë", nonce));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body),
              json({{"key", player.public_hex()},
                    {"name", "Zoë"},
                    {"fingerprint", board::key_fingerprint(player.public_hex())}}));
    EXPECT_EQ(store.name(player.public_hex()).value_or(""), "Zoë");
    r = post("/v1/names", board_test::name_body(player, "Zoë", nonce));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    json forged = board_test::name_body(player, "Zoë");
    forged["name"] = "Mallory";
    r = post("/v1/names", forged);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    r = post("/v1/names", board_test::name_body(player, "A\x1b[31m"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(store.name(player.public_hex()).value_or(""), "Zoë");
}

// Hostile strings in every field and path part: each refused with a 4xx and a one-line reason,
// and nothing in the store changed.
TEST_F(BoardServerTest, HostileStringsChangeNothing) {
    start();
    const std::vector<std::string> hostile = {
        "' OR '1'='1",
        "'; DROP TABLE runs; --",
        "\" OR \"\"=\"",
        "1; DELETE FROM entries",
        "../../../../etc/passwd",
        "%00",
        std::string("a\0b", 3),
        "\xff\xfe",
        std::string(5000, 'a'),
        "$(rm -rf /)",
        "<script>alert(1)</script>",
    };
    const std::string replay = board_test::made_up_replay(level_a, 1);
    for (const std::string& h : hostile) {
        SCOPED_TRACE(h.substr(0, 40));
        for (const char* field : {"key", "board", "time", "nonce", "signature"}) {
            json body = board_test::run_body(player, replay, board_a, ten_seconds);
            body[field] = json::parse(json(h).dump(-1, ' ', false, json::error_handler_t::replace));
            const httplib::Result r = post("/v1/runs", body);
            ASSERT_TRUE(r);
            EXPECT_GE(r->status, 400);
            EXPECT_LT(r->status, 500);
            EXPECT_FALSE(error_of(r).empty());
            EXPECT_EQ(error_of(r).find('\n'), std::string::npos);
        }
        for (const char* field : {"key", "name", "nonce", "signature"}) {
            json body = board_test::name_body(player, "Ana");
            body[field] = json::parse(json(h).dump(-1, ' ', false, json::error_handler_t::replace));
            const httplib::Result r = post("/v1/names", body);
            ASSERT_TRUE(r);
            EXPECT_GE(r->status, 400);
            EXPECT_LT(r->status, 500);
        }
        const std::string e = percent_encoded(h);
        for (const std::string& path :
             {"/v1/runs/" + e, "/v1/runs/" + e + "/replay", "/v1/runs/" + e + "/ghost",
              "/v1/levels/" + e, "/v1/boards/" + e + "/1", "/v1/boards/" + level_a + "/" + e,
              "/v1/boards/" + level_a + "/1?from=" + e, "/v1/boards/" + level_a + "/1?count=" + e,
              "/v1/boards/" + level_a + "/1?around=" + e}) {
            const httplib::Result r = client->Get(path.c_str());
            ASSERT_TRUE(r) << path;
            EXPECT_TRUE(r->status == 400 || r->status == 404 || r->status == 414)
                << path << ": " << r->status;
        }
    }
    EXPECT_EQ(store.changes(), 0);
    // Names of that form are names like any other: kept as given, never as SQL.
    const httplib::Result r =
        post("/v1/names", board_test::name_body(player, "'; DROP TABLE runs; --"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// A shared level: linted as zelto-level lint does, stored once by its content hash, read
// back whole.
TEST_F(BoardServerTest, SharedLevelsLintedAndStoredOnce) {
    start();
    const std::string dir = std::string(ZELTO_DISC_DIR) + "/resources/levels/";
    const std::string level = read_file(dir + "Level3.level");
    const std::string meta = read_file(dir + "Level3.meta");
    ASSERT_FALSE(level.empty());
    uint8_t hash[32];
    run_level_hash(level.data(), level.size(), meta.data(), meta.size(), hash);
    const json body = {{"level", board::base64_encode(level)}, {"meta", meta}};
    httplib::Result r = post("/v1/levels", body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    EXPECT_EQ(json::parse(r->body)["hash"], run_level_hash_hex(hash));
    r = post("/v1/levels", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    r = client->Get(("/v1/levels/" + run_level_hash_hex(hash)).c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json got = json::parse(r->body);
    std::string bytes;
    ASSERT_TRUE(board::base64_decode(got["level"].get<std::string>(), &bytes));
    EXPECT_EQ(bytes, level);
    EXPECT_EQ(got["meta"], meta);
    const int changes = store.changes();

    // A spawn in the air, over nothing: the lint's own message.
    LevelFileData floating;
    floating.spawn = {500.0f, 0.0f};
    floating.goal_x = 100.0f;
    floating.goal_top = 150.0f;
    floating.goal_bottom = 190.0f;
    floating.walls.push_back(
        {0, {{0.0f, 200.0f}, {200.0f, 200.0f}, {200.0f, 240.0f}, {0.0f, 240.0f}}});
    floating.max_vertices = 4;
    const std::vector<uint8_t> written = level_file_write(floating);
    const struct {
        std::string level;
        std::string meta;
        int status;
        const char* error;
    } refused[] = {
        {std::string(written.begin(), written.end()), "", 422, "level: object"},
        {level.substr(0, level.size() / 2), "", 422, "level: "},
        {level, "not metadata\n", 422, "meta: "},
        {std::string((4u << 20) + 1, 'x'), "", 413, ""},
    };
    for (const auto& c : refused) {
        r = post("/v1/levels", {{"level", board::base64_encode(c.level)}, {"meta", c.meta}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        EXPECT_EQ(error_of(r).rfind(c.error, 0), 0u) << error_of(r);
    }
    EXPECT_EQ(store.changes(), changes);
}

// Each key and each address is held to its rate; a refusal says when to come back.
TEST_F(BoardServerTest, RatesPerKeyAndAddress) {
    board::ServeSettings settings;
    settings.key_per_minute = 3;
    settings.address_per_minute = 6;
    start(settings);
    for (int i = 0; i < 3; ++i) {
        const httplib::Result r = post("/v1/names", board_test::name_body(player, "Ana"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    httplib::Result r = post("/v1/names", board_test::name_body(player, "Ana"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_FALSE(r->get_header_value("Retry-After").empty());
    // Another key from the same address, until the address's bucket is empty too.
    const board::KeyPair other = board::key_pair_new();
    r = post("/v1/names", board_test::name_body(other, "Bo"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    r = post("/v1/names", board_test::name_body(other, "Bo"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    r = post("/v1/names", board_test::name_body(other, "Bo"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_NE(error_of(r).find("address"), std::string::npos) << error_of(r);
    // Reads are not held to it.
    r = client->Get(("/v1/boards/" + level_a + "/1").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// A store that fails answers 503 with its reason, and the service goes on.
TEST_F(BoardServerTest, StoreFailureIs503) {
    struct Failing : FakeStore {
        std::optional<board::RunStatus> run(const std::string&) override {
            throw board::StoreError("the disk is full");
        }
    };
    Failing failing;
    board::ServeSettings settings;
    settings.host = "127.0.0.1";
    settings.port = 0;
    board::BoardServer failing_server(&failing, settings);
    std::string error;
    ASSERT_TRUE(failing_server.bind(&error)) << error;
    std::thread serving_failing([&] { failing_server.run(); });
    httplib::Client c("127.0.0.1", failing_server.port());
    httplib::Result r = c.Get(("/v1/runs/" + level_a).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(error_of(r), "the store failed: the disk is full");
    r = c.Get(("/v1/boards/" + level_a + "/1").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    failing_server.stop();
    serving_failing.join();
}

} // namespace

// With a board cache, a read is answered from the store once for the cache's life: a verdict
// shows once that life is over, and a read of another page is its own.
TEST_F(BoardServerTest, BoardCacheKeepsAnAnswerForItsLifeOnly) {
    board::ServeSettings settings;
    settings.board_cache = 0.4;
    start(settings);
    const std::string path = "/v1/boards/" + level_a + "/1";
    auto total = [&](const std::string& query) -> int {
        const httplib::Result r = client->Get((path + query).c_str());
        if (!r || r->status != 200) return -1;
        return json::parse(r->body)["total"].get<int>();
    };
    ASSERT_EQ(total(""), 0);
    const std::string replay = board_test::made_up_replay(level_a, 1);
    const httplib::Result r =
        post("/v1/runs", board_test::run_body(player, replay, board_a, ten_seconds));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
    store.decide_next(true, "verified", "0.0,1,2,idlel");
    const auto decided = std::chrono::steady_clock::now();
    // The same read, spelled out or not, within the cache's life: the answer from before.
    const int again = total(""), spelled = total("?from=0&count=10");
    if (std::chrono::steady_clock::now() - decided < std::chrono::milliseconds(300)) {
        EXPECT_EQ(again, 0);
        EXPECT_EQ(spelled, 0);
    }
    EXPECT_EQ(total("?count=5"), 1) << "another page is read from the store";
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    EXPECT_EQ(total(""), 1);
}
