// The boards' signing and request parsing (board/common/): keys and the key file, the signed
// messages as docs/boards.md spells them, and each endpoint's body refused with the reason
// its fault deserves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "board/common/board_keys.h"
#include "board/common/board_requests.h"
#include "verify/run_replay.h"

using nlohmann::json;

namespace {

const std::string level_hex(64, 'a');

std::string seed_pattern() {
    std::string seed;
    for (int i = 0; i < 32; ++i) seed += (char)i;
    return seed;
}

board::KeyPair fixed_pair() {
    const std::string seed = seed_pattern();
    return board::key_pair_from_seed((const uint8_t*)seed.data());
}

std::string scratch(const std::string& name) {
    const std::string dir = std::string(ZELTO_BINARY_DIR) + "/tests/board_requests/" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" +
                            name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

json run_body() {
    return {{"key", std::string(64, 'b')},
            {"board", level_hex + "/1"},
            {"time", "41200000"},
            {"nonce", std::string(32, 'c')},
            {"signature", std::string(128, 'd')},
            {"replay", "zelto-run 1\n"}};
}

} // namespace

// The seed's pair is libsodium's; the signature is over the message exactly, and the message
// is docs/boards.md's lines.
TEST(BoardKeys, SignAndVerifyTheMessagesAsDocumented) {
    const board::KeyPair pair = fixed_pair();
    uint8_t pk[32], sk[64];
    crypto_sign_seed_keypair(pk, sk, (const uint8_t*)seed_pattern().data());
    EXPECT_EQ(pair.public_hex(), board::hex_encode(pk, 32));

    const std::string message = board::run_message(std::string(64, 'e'), level_hex + "/1",
                                                   0x41200000u, std::string(32, 'f'));
    EXPECT_EQ(message, "zelto-board run 1\n" + std::string(64, 'e') + "\n" + level_hex + "/1\n" +
                           "41200000\n" + std::string(32, 'f') + "\n");
    EXPECT_EQ(board::name_message("Ana", std::string(32, '0')),
              "zelto-board name 1\nAna\n" + std::string(32, '0') + "\n");

    const std::string signature = board::sign_message(pair, message);
    EXPECT_EQ(signature.size(), 128u);
    EXPECT_TRUE(board::signature_verifies(pair.public_hex(), message, signature));
    // One changed byte anywhere: the message, the signature, the key.
    std::string other = message;
    other[20] ^= 1;
    EXPECT_FALSE(board::signature_verifies(pair.public_hex(), other, signature));
    std::string forged = signature;
    forged[0] = forged[0] == '0' ? '1' : '0';
    EXPECT_FALSE(board::signature_verifies(pair.public_hex(), message, forged));
    EXPECT_FALSE(board::signature_verifies(board::key_pair_new().public_hex(), message, signature));
    EXPECT_FALSE(board::signature_verifies("zz", message, signature));
    EXPECT_FALSE(board::signature_verifies(pair.public_hex(), message, "00"));
}

// The fingerprint is the first 8 hex digits of BLAKE2b-256 of the key's bytes (libsodium's
// generichash as the second opinion on the game's BLAKE2b).
TEST(BoardKeys, FingerprintIsTheKeysBlake2bPrefix) {
    const board::KeyPair pair = fixed_pair();
    uint8_t digest[32];
    crypto_generichash(digest, sizeof digest, pair.public_key, 32, nullptr, 0);
    EXPECT_EQ(board::key_fingerprint(pair.public_hex()),
              board::hex_encode(digest, 32).substr(0, 8));
    EXPECT_EQ(board::key_fingerprint("not a key"), "");
    const std::string bytes = "a run replay's bytes";
    crypto_generichash(digest, sizeof digest, (const uint8_t*)bytes.data(), bytes.size(), nullptr,
                       0);
    EXPECT_EQ(board::blake2b_256_hex(bytes.data(), bytes.size()), board::hex_encode(digest, 32));
}

// Made on first use with mode 0600, the same key read back after; a malformed file is refused
// with its reason and left as it was.
TEST(BoardKeys, KeyFileMadeOnceThenRead) {
    const std::string dir = scratch("stick");
    const std::string path = dir + "/PSP/SAVEDATA/ZELTO/board.key";
    board::KeyPair made, read;
    bool fresh = false;
    std::string error;
    ASSERT_TRUE(board::key_file_load_or_make(path, &made, &fresh, &error)) << error;
    EXPECT_TRUE(fresh);
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "zelto-board-key 1 " + board::hex_encode(made.seed, 32));
    ASSERT_TRUE(board::key_file_load_or_make(path, &read, &fresh, &error)) << error;
    EXPECT_FALSE(fresh);
    EXPECT_EQ(read.public_hex(), made.public_hex());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/PSP/SAVEDATA/ZELTO"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(BoardKeys, MalformedKeyFilesRefused) {
    const std::string seed = std::string(64, '1');
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "not a key file"},
        {"zelto-board-key 2 " + seed + "\n", "another version"},
        {"zelto-board-key 1 " + seed.substr(1) + "\n", "malformed"},
        {"zelto-board-key 1 " + std::string(64, 'G') + "\n", "malformed"},
        {"zelto-board-key 1 " + seed + " \n", "malformed"},
        {"zelto-board-key 1 " + seed + "\n\n", "malformed"},
        {"ZELTO-BOARD-KEY 1 " + seed + "\n", "not a key file"},
    };
    const std::string dir = scratch("keys");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir + "/board.key";
        std::ofstream(path, std::ios::trunc) << c.text;
        board::KeyPair pair;
        bool fresh = true;
        std::string error;
        EXPECT_FALSE(board::key_file_load_or_make(path, &pair, &fresh, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_FALSE(fresh);
        std::ifstream kept(path);
        std::stringstream text;
        text << kept.rdbuf();
        EXPECT_EQ(text.str(), c.text) << "a malformed key file is left as it was";
    }
    board::KeyPair pair;
    std::string error;
    EXPECT_TRUE(board::key_file_parse("zelto-board-key 1 " + seed, &pair, &error)) << error;
}

// Each field of a run's body refused with its own reason; the valid body reads back whole.
TEST(BoardRequests, RunBodies) {
    board::RunRequest request;
    std::string error;
    ASSERT_TRUE(board::run_request_parse(run_body().dump(), &request, &error)) << error;
    EXPECT_EQ(request.board.level, level_hex);
    EXPECT_EQ(request.board.rules, 1u);
    EXPECT_EQ(request.board_text, level_hex + "/1");
    EXPECT_EQ(request.time_bits, 0x41200000u);
    EXPECT_EQ(request.replay, "zelto-run 1\n");

    const struct {
        const char* field;
        json value; // null: the field left out
        const char* error;
    } cases[] = {
        {"key", nullptr, "key: missing"},
        {"key", 7, "key: expected a string"},
        {"key", std::string(63, 'b'), "key: expected 64 lower-case hex digits"},
        {"key", std::string(64, 'B'), "key: expected 64 lower-case hex digits"},
        {"key", "' OR 1=1 --" + std::string(53, 'b'), "key: expected 64"},
        {"board", level_hex, "board: expected"},
        {"board", level_hex + "/0", "board: the rules"},
        {"board", level_hex + "/01", "board: the rules"},
        {"board", level_hex + "/4294967296", "board: the rules"},
        {"board", level_hex + "/1/2", "board: the rules"},
        {"board", level_hex + "/-1", "board: the rules"},
        {"board", level_hex.substr(1) + "x/1", "board: expected"},
        {"board", "../../etc/passwd", "board: expected"},
        {"time", "4120000", "time: expected the float's bits"},
        {"time", "00000000", "time: expected a time above 0"},
        {"time", "bf800000", "time: expected a time above 0"},
        {"time", "7f800000", "time: expected a time above 0"},
        {"time", "7fc00000", "time: expected a time above 0"},
        {"time", "44160000", "time: expected a time above 0"}, // 600 s
        {"nonce", std::string(31, 'c'), "nonce: expected 32"},
        {"signature", std::string(130, 'd'), "signature: expected 128"},
        {"replay", "", "replay: empty"},
        {"replay", std::string(RUN_REPLAY_MAX_BYTES + 1, 'x'), "replay: longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value.dump().substr(0, 80));
        json body = run_body();
        if (c.value.is_null())
            body.erase(c.field);
        else
            body[c.field] = c.value;
        error.clear();
        EXPECT_FALSE(board::run_request_parse(body.dump(), &request, &error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    for (const std::string& body :
         {std::string(""), std::string("["), std::string("[]"), std::string("\"x\""),
          std::string(200, '['), std::string("{\"key\": \"\xff\"}")}) {
        SCOPED_TRACE(body.substr(0, 20));
        EXPECT_FALSE(board::run_request_parse(body, &request, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Names: 1 to 32 characters of valid UTF-8 with no control or direction-changing character.
TEST(BoardRequests, Names) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Ana", true},
        {"Zoë", true},
        {"日本語の名前", true},
        {"\xF0\x9F\x8E\xAE player", true},
        {std::string(32, 'x'), true},
        {"\x80"
         "abc",
         false}, // a lone continuation byte
        {std::string(33, 'x'), false},
        {"", false},
        {" Ana", false},
        {"Ana ", false},
        {"A\tna", false},
        {"A\nna", false},
        {std::string("A\0na", 4), false},
        {"A\x7fna", false},
        {"A\xc2\x85na", false},      // U+0085, a C1 control
        {"A\xe2\x80\xaena", false},  // U+202E, right-to-left override
        {"A\xe2\x80\xa8na", false},  // U+2028
        {"\xc0\xafx", false},        // overlong '/'
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xe6\x97", false},         // cut short
        {"Robert'); DROP TABLE names;--", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(board::name_is_valid(c.name, &error), c.valid) << error;
    }
    // 32 characters of two bytes each are a name; 33 are not.
    std::string two_byte;
    for (int i = 0; i < 32; ++i) two_byte += "é";
    std::string error;
    EXPECT_TRUE(board::name_is_valid(two_byte, &error)) << error;
    EXPECT_FALSE(board::name_is_valid(two_byte + "é", &error));
}

TEST(BoardRequests, NameAndLevelBodies) {
    board::NameRequest name;
    std::string error;
    const json good = {{"key", std::string(64, '1')},
                       {"name", "Ana"},
                       {"nonce", std::string(32, '2')},
                       {"signature", std::string(128, '3')}};
    ASSERT_TRUE(board::name_request_parse(good.dump(), &name, &error)) << error;
    EXPECT_EQ(name.name, "Ana");
    json bad = good;
    bad["name"] = "A\x01";
    EXPECT_FALSE(board::name_request_parse(bad.dump(), &name, &error));
    EXPECT_EQ(error, "name: holds a control character");

    board::LevelUpload upload;
    const json level = {{"level", board::base64_encode("level bytes")},
                        {"meta", "zelto-level-meta 1\n"}};
    ASSERT_TRUE(board::level_upload_parse(level.dump(), &upload, &error)) << error;
    EXPECT_EQ(upload.level, "level bytes");
    for (const json& body :
         {json{{"level", "not base64!"}}, json{{"level", "QQ="}}, json{{"level", "QR=="}},
          json{{"level", ""}}, json{{"meta", "x"}}, json{{"level", "QQ=="}, {"meta", "\x01"}},
          json{{"level", "QQ=="}, {"meta", std::string(5000, 'm')}},
          json{{"level", std::string((4u << 20) / 3 * 4 + 8, 'A')}}}) {
        SCOPED_TRACE(body.dump().substr(0, 60));
        EXPECT_FALSE(board::level_upload_parse(body.dump(), &upload, &error));
        EXPECT_FALSE(error.empty());
    }
}

// base64 both ways for every length around the padding, and one text per byte string.
TEST(BoardRequests, Base64RoundTrips) {
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        const std::string text = board::base64_encode(bytes);
        std::string back;
        ASSERT_TRUE(board::base64_decode(text, &back)) << text;
        EXPECT_EQ(back, bytes);
        bytes += (char)(n * 37 + 200);
    }
    std::string back;
    EXPECT_TRUE(board::base64_decode("QQ==", &back));
    EXPECT_EQ(back, "A");
    EXPECT_FALSE(board::base64_decode("QR==", &back)) << "padding bits set";
    EXPECT_FALSE(board::base64_decode("QQ=A", &back));
    EXPECT_FALSE(board::base64_decode("Q Q=", &back));
    EXPECT_FALSE(board::base64_decode("QQ==QQ==", &back));
}

TEST(BoardRequests, BoardQueries) {
    const std::string rules = "1", zero = "0", big = "100", over = "101", key(64, 'a');
    const std::string inject = "1; DROP TABLE entries", neg = "-1", huge = "99999999999999999999";
    board::BoardQuery query;
    std::string error;
    ASSERT_TRUE(
        board::board_query_parse(level_hex, rules, nullptr, nullptr, nullptr, &query, &error));
    EXPECT_EQ(query.from, 0);
    EXPECT_EQ(query.count, 10);
    ASSERT_TRUE(board::board_query_parse(level_hex, rules, &zero, &big, &key, &query, &error));
    EXPECT_EQ(query.count, 100);
    EXPECT_EQ(query.around, key);
    const struct {
        const std::string* from;
        const std::string* count;
        const std::string* around;
        const char* error;
    } cases[] = {
        {&neg, nullptr, nullptr, "from:"},      {&inject, nullptr, nullptr, "from:"},
        {&huge, nullptr, nullptr, "from:"},     {nullptr, &zero, nullptr, "count:"},
        {nullptr, &over, nullptr, "count:"},    {nullptr, &inject, nullptr, "count:"},
        {nullptr, nullptr, &inject, "around:"}, {nullptr, nullptr, &rules, "around:"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(
            board::board_query_parse(level_hex, rules, c.from, c.count, c.around, &query, &error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_FALSE(
        board::board_query_parse("' OR ''='", rules, nullptr, nullptr, nullptr, &query, &error));
    EXPECT_FALSE(
        board::board_query_parse(level_hex, inject, nullptr, nullptr, nullptr, &query, &error));
}

// The game's clock shows whole milliseconds of the float product, truncated.
TEST(BoardKeys, TimeInMillisecondsAsTheGameShowsIt) {
    auto bits = [](float f) {
        uint32_t b = 0;
        memcpy(&b, &f, 4);
        return b;
    };
    EXPECT_EQ(board::time_ms_of_bits(bits(8.216796875f)), 8216u);
    EXPECT_EQ(board::time_ms_of_bits(bits(1.0f)), 1000u);
    EXPECT_EQ(board::time_ms_of_bits(bits(-1.0f)), 0u);
    EXPECT_EQ(board::time_bits_hex(0x41200000u), "41200000");
}
