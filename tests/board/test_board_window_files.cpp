// The window's board files and signed messages: the settings, the key, the queue of runs and
// the runs' states, each as the window writes and reads it, and the signatures as the board
// checks them.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sdl/board_files.h"
#include "verify/blake2b.h"
#include "verify/run_replay.h"

namespace {

// Empties the named folder under the build tree before each use, so a key or queue file left by an
// earlier run can't decide a test. Tests that share a name would wipe each other's files, so each
// caller here passes its own.
std::string work_folder(const std::string& name) {
    const std::string folder = std::string(ZELTO_BINARY_DIR) + "/tests/board_window_files/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The old file is removed first and the mode set last, so the result has exactly the mode given
// whatever the umask or the earlier file's mode. The stream is a temporary that closes at the end
// of its statement, so the text is on disk before chmod runs.
void write(const std::string& path, const std::string& text, mode_t mode) {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

TEST(BoardWindowFiles, SettingsAreReadAsWrittenAndBadOnesSayWhichLine) {
    struct Row {
        const char* text;
        bool ok;
        const char* error;
    };
    const Row rows[] = {
        {"zelto-board-settings 1\nboard http://127.0.0.1:8090\nname ana\npost yes\n", true, ""},
        {"zelto-board-settings 1\npost ask\n", true, ""},
        {"zelto-board-settings 1\n# a comment\n\nboard http://b.example/\n", true, ""},
        {"", false, "line 1: not 'zelto-board-settings 1'"},
        {"zelto-board-settings 2\n", false, "line 1"},
        {"zelto-board-settings 1\nboard https://b.example\n", false, "line 2: 'https://b.example'"},
        {"zelto-board-settings 1\nboard http://b.example:0\n", false, "line 2"},
        {"zelto-board-settings 1\nboard http://b.example/x?y\n", false, "line 2"},
        {"zelto-board-settings 1\nname a b\n", false, "line 2: a name is"},
        {"zelto-board-settings 1\nname \n", false, "line 2: a name is"},
        {"zelto-board-settings 1\npost maybe\n", false, "line 2: post is yes, no or ask"},
        {"zelto-board-settings 1\nboard http://a\ncolour red\n", false, "line 3: 'colour'"},
    };
    for (const Row& row : rows) {
        BoardSettings settings;
        // A name set beforehand shows whether a failed parse has touched the caller's settings.
        settings.name = "kept";
        std::string error;
        EXPECT_EQ(board_settings_parse(row.text, &settings, &error), row.ok) << row.text;
        if (!row.ok) {
            EXPECT_NE(error.find(row.error), std::string::npos)
                << row.text << "expected '" << row.error << "', got '" << error << "'";
            EXPECT_EQ(settings.name, "kept") << "a bad file leaves the settings as they were";
        }
    }
    // The name mixes a hyphen, a digit and a dot, which a name may hold; the rows above refuse a
    // space and an empty name. The post choice is a number in memory but a word in the file, so
    // the round trip also checks that 0 comes back as 0.
    const BoardSettings given = {"http://127.0.0.1:8090", "ana-b.2", 0};
    BoardSettings read;
    std::string error;
    ASSERT_TRUE(board_settings_parse(board_settings_format(given), &read, &error)) << error;
    EXPECT_EQ(read.url, given.url);
    EXPECT_EQ(read.name, given.name);
    EXPECT_EQ(read.post, 0);
}

TEST(BoardWindowFiles, AKeyIsMadeOnceOwnerOnlyAndReadBackTheSame) {
    const std::string folder = work_folder("key");
    const std::string path = folder + "/board.key";
    BoardKey made = {}, read = {};
    std::string error;
    // The second argument says whether a missing key may be made. With false the load fails and
    // must leave the disk alone, which the next line checks.
    EXPECT_FALSE(board_key_load(path, false, &made, &error)) << "none made unless asked";
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(board_key_load(path, true, &made, &error)) << error;
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that stat puts in the same field. The mode matters because
    // the file holds the seed, from which the whole key pair can be derived.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "zelto-board-key 1 " + board_hex(made.seed, 32) + "\n");
    // Making is allowed here too, so only the file already being there keeps a second key from
    // being made.
    ASSERT_TRUE(board_key_load(path, true, &read, &error)) << error;
    EXPECT_EQ(board_hex(read.public_key, 32), board_hex(made.public_key, 32))
        << "a second start keeps the key";
    // The public key is the seed's, as libsodium and WebCrypto derive it.
    uint8_t public_key[32] = {}, secret[64] = {};
    // Derives the pair again straight from libsodium, independently of the loader, so a public key
    // that doesn't belong to the saved seed is caught.
    crypto_sign_seed_keypair(public_key, secret, made.seed);
    EXPECT_EQ(board_hex(public_key, 32), board_hex(made.public_key, 32));

    // The text is still the good one and only the mode changes, so the refusal comes from the mode
    // alone.
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(board_key_load(path, true, &read, &error));
    EXPECT_NE(error.find("mode 0600"), std::string::npos) << error;
}

TEST(BoardWindowFiles, BrokenKeyFilesAreRefusedAndEveryStrictPrefixOfAGoodOne) {
    const std::string folder = work_folder("bad_keys");
    const std::string good = "zelto-board-key 1 " + std::string(64, 'a') + "\n";
    std::vector<std::string> texts = {
        "zelto-board-key 2 " + std::string(64, 'a') + "\n",
        "zelto-board-key 1 " + std::string(64, 'A') + "\n",
        "zelto-board-key 1 " + std::string(63, 'a') + "g\n",
        "zelto-board-key 1 " + std::string(66, 'a') + "\n",
        good + "more\n",
    };
    // The good text is 18 + 64 + 1 = 83 bytes, so n runs from 0 to 81: from an empty file to a key
    // one hex digit short. The 82 byte text, which lacks just the newline, is not among them.
    for (size_t n = 0; n + 1 < good.size(); ++n) {
        texts.push_back(good.substr(0, n));
    }
    const std::string path = folder + "/board.key";
    for (const std::string& text : texts) {
        write(path, text, 0600);
        BoardKey key = {};
        std::string error;
        // Making is allowed on purpose: a file that exists but can't be read, even an empty one,
        // must not count as missing. Replacing it would cost the player the identity their runs
        // are signed with.
        EXPECT_FALSE(board_key_load(path, true, &key, &error)) << "'" << text << "'";
        std::ifstream in(path);
        const std::string kept((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, text) << "a key that cannot be read is never replaced";
    }
    // The good text at the same path and mode loads, so the refusals above are down to the texts.
    // Passing false shows the key was read and not made.
    write(path, good, 0600);
    BoardKey key = {};
    std::string error;
    EXPECT_TRUE(board_key_load(path, false, &key, &error)) << error;
}

TEST(BoardWindowFiles, AnImportedKeyIsTheSameIdentity) {
    const std::string folder = work_folder("import");
    BoardKey made = {}, imported = {};
    std::string error;
    ASSERT_TRUE(board_key_load(folder + "/old.key", true, &made, &error)) << error;
    ASSERT_TRUE(board_key_import(folder + "/old.key", folder + "/board.key", &error)) << error;
    // Loaded without leave to make a key, so a failed import can't be hidden by a fresh one.
    ASSERT_TRUE(board_key_load(folder + "/board.key", false, &imported, &error)) << error;
    EXPECT_EQ(board_hex(imported.public_key, 32), board_hex(made.public_key, 32));
    write(folder + "/junk.key", "not a key\n", 0600);
    EXPECT_FALSE(board_key_import(folder + "/junk.key", folder + "/board.key", &error));
    ASSERT_TRUE(board_key_load(folder + "/board.key", false, &imported, &error)) << error;
    EXPECT_EQ(board_hex(imported.public_key, 32), board_hex(made.public_key, 32))
        << "a bad import leaves the key";
}

TEST(BoardWindowFiles, TheSignatureIsOverTheMessageTheBoardChecks) {
    // A fixed seed of the bytes 0 to 31 gives the same key on each run.
    uint8_t seed[32] = {};
    for (int i = 0; i < 32; ++i) seed[i] = (uint8_t)i;
    BoardKey key = {};
    board_key_from_seed(seed, &key);
    const std::string replay = "zelto-run 1\nrules 1\n";
    const std::string hash = board_blake2b_hex(replay.data(), replay.size());
    const std::string board = std::string(64, 'b') + "/1";
    const std::string message =
        board_run_message(hash, board, board_time_hex(7.25f), "0123456789abcdef0123456789abcdef");
    // Each field stands on its own line, in this order, and the last one ends with a newline too;
    // a change to any byte of it changes what is signed. The time is the float's bits in hex: 7.25
    // is 1.8125 times 4, which gives 40e80000.
    EXPECT_EQ(message, "zelto-board run 1\n" + hash + "\n" + board + "\n40e80000\n" +
                           "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(board_name_message("ana", "00112233445566778899aabbccddeeff"),
              "zelto-board name 1\nana\n00112233445566778899aabbccddeeff\n");
    const std::string signature = board_sign(key, message);
    uint8_t bytes[64] = {};
    // The signature travels as 128 hex digits, which must fill the 64 bytes exactly.
    ASSERT_TRUE(board_hex_parse(signature, bytes, sizeof bytes)) << signature;
    // libsodium returns 0 for a signature that holds and -1 for one that doesn't.
    EXPECT_EQ(crypto_sign_verify_detached(bytes, (const unsigned char*)message.data(),
                                          message.size(), key.public_key),
              0);
    // Drops the final "f" and newline and puts "0" and a newline back, so the message keeps its
    // length and differs in one digit of the nonce.
    const std::string other = message.substr(0, message.size() - 2) + "0\n";
    EXPECT_NE(crypto_sign_verify_detached(bytes, (const unsigned char*)other.data(), other.size(),
                                          key.public_key),
              0);
    EXPECT_NE(board_nonce(), board_nonce());
    EXPECT_EQ(board_nonce().size(), 32u);
    float time = 0.0f;
    // Times are compared as hex, that is bit for bit, so no rounding in decimal text can hide a
    // difference.
    ASSERT_TRUE(board_time_parse(board_time_hex(8.216796875f), &time));
    EXPECT_EQ(board_time_hex(time), board_time_hex(8.216796875f));
}

// The window's hashes are held against the functions from verify. A level's board is named by its
// hash, so if the two disagreed, the window and the verifier would mean different boards for the
// same level.
TEST(BoardWindowFiles, TheHashesAreTheGamesOwnBlake2b) {
    const std::string level = "a level's bytes\n";
    const std::string meta = "name A level\n";
    uint8_t own[32] = {};
    run_level_hash(level.data(), level.size(), meta.data(), meta.size(), own);
    EXPECT_EQ(board_level_hash_hex(level, meta), run_level_hash_hex(own));
    // A level with no meta, given as null and size 0, must hash the same as one whose meta is an
    // empty string.
    run_level_hash(level.data(), level.size(), nullptr, 0, own);
    EXPECT_EQ(board_level_hash_hex(level, ""), run_level_hash_hex(own));
    uint8_t hash[32] = {};
    Blake2b state = {};
    blake2b_init(&state, sizeof hash);
    blake2b_update(&state, level.data(), level.size());
    blake2b_final(&state, hash);
    EXPECT_EQ(board_blake2b_hex(level.data(), level.size()), run_level_hash_hex(hash));
}

// The fields have the right lengths and digits but the signature is made up. The tests below
// expect it to parse, so reading a queued run checks its form and not its signature.
BoardQueued a_queued_run(bool served) {
    BoardQueued run;
    run.board = std::string(64, 'c') + "/1";
    run.time_hex = "40e80000";
    run.nonce = std::string(32, '1');
    run.signature = std::string(128, '2');
    run.key = std::string(64, '3');
    run.served = served;
    // The length is given because a plain C string would stop at the leading zero byte and leave
    // the level empty. With that byte and a newline inside, the level comes back whole only if the
    // format doesn't treat it as lines of text.
    run.level = served ? std::string("\0bin\nary", 8) : "";
    run.meta = served ? "name Mine\nhint go\n" : "";
    run.replay = "zelto-run 1\nrules 1\nend 0\n";
    return run;
}

TEST(BoardWindowFiles, AQueuedRunKeepsItsNonceAndSignatureAndACutOneIsNoRun) {
    for (const bool served : {false, true}) {
        const BoardQueued run = a_queued_run(served);
        const std::string text = board_queued_format(run);
        BoardQueued read;
        std::string error;
        ASSERT_TRUE(board_queued_parse(text, &read, &error)) << error;
        EXPECT_EQ(read.board, run.board);
        EXPECT_EQ(read.time_hex, run.time_hex);
        EXPECT_EQ(read.nonce, run.nonce);
        EXPECT_EQ(read.signature, run.signature);
        EXPECT_EQ(read.key, run.key);
        EXPECT_EQ(read.served, served);
        EXPECT_EQ(read.level, run.level);
        EXPECT_EQ(read.meta, run.meta);
        EXPECT_EQ(read.replay, run.replay);
        // Cuts at each length from 0 to one byte short of the whole, so a write that stopped
        // anywhere is noticed.
        for (size_t n = 0; n < text.size(); ++n) {
            EXPECT_FALSE(board_queued_parse(text.substr(0, n), &read, &error))
                << "a prefix of " << n << " bytes";
        }
    }
    const std::string good = board_queued_format(a_queued_run(false));
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"nonce " + std::string(32, '1'), "nonce 12"},
        {"board " + std::string(64, 'c') + "/1", "board ../../x/1"},
        {"key " + std::string(64, '3'), "key " + std::string(64, 'Z')},
        {"zelto-board-queued 1", "zelto-board-queued 9"},
    };
    // Each pair spoils one field of a good text, so the refusal can only come from that field.
    // Should the format change so that a piece is no longer found, replace throws and the test
    // fails instead of passing on an unchanged text.
    for (const auto& swap : broken) {
        std::string text = good;
        text.replace(text.find(swap.first), swap.first.size(), swap.second);
        BoardQueued read;
        std::string error;
        EXPECT_FALSE(board_queued_parse(text, &read, &error)) << swap.second;
    }
}

TEST(BoardWindowFiles, TheQueueListsItsRunsOldestFirstAndNothingElse) {
    const std::string folder = work_folder("queue");
    const std::string text = board_queued_format(a_queued_run(false));
    // The nonces run against the numbers: sorting by nonce would put the tenth first, and sorting
    // bare numbers as text would put 10 before 2. Only order by number gives the expected list.
    const std::string second = board_queued_name(2, std::string(32, 'a'));
    const std::string first = board_queued_name(1, std::string(32, 'f'));
    const std::string tenth = board_queued_name(10, std::string(32, '0'));
    for (const std::string& name : {second, tenth, first}) {
        ASSERT_EQ(board_file_write(folder + "/" + name, text, 0600), 0);
    }
    // Neighbours with these endings share a run's name but are not runs to send, so the list must
    // leave them out.
    write(folder + "/" + first + ".new", "cut short", 0600);
    write(folder + "/" + second + ".bad", "set aside", 0600);
    const std::vector<std::string> expected = {first, second, tenth};
    EXPECT_EQ(board_queue_list(folder), expected);
    EXPECT_TRUE(board_queue_list(folder + "/none").empty());
}

TEST(BoardWindowFiles, AFileIsReplacedWholeAndTheRunsStatesReadBack) {
    const std::string folder = work_folder("posted");
    std::vector<BoardPosted> runs(3);
    runs[0] = {std::string(64, 'd') + "/1", "40e80000", "17", BOARD_RUN_VERIFIED, ""};
    // This run has no id, and the empty field must read back as empty without shifting the ones
    // after it.
    runs[1] = {std::string(64, 'd') + "/1", "40e00000", "", BOARD_RUN_PENDING, ""};
    runs[2] = {std::string(64, 'e') + "/1", "40e00000", "abc-9", BOARD_RUN_REJECTED,
               "frame 12: the state differs\nsecond line"};
    const std::string path = folder + "/board.posted";
    write(path, "an old and much longer file that must not show through\n", 0600);
    ASSERT_EQ(board_file_write(path, board_posted_format(runs), 0600), 0);
    std::string text, error;
    int read_error = 0;
    ASSERT_TRUE(board_file_read(path, &text, 1 << 20, &read_error));
    std::vector<BoardPosted> read;
    ASSERT_TRUE(board_posted_parse(text, &read, &error)) << error;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].status, BOARD_RUN_VERIFIED);
    EXPECT_EQ(read[0].id, "17");
    EXPECT_EQ(read[1].id, "");
    EXPECT_EQ(read[2].status, BOARD_RUN_REJECTED);
    // The states are kept a line to a run, so the newline inside the reason comes back as a space.
    EXPECT_EQ(read[2].reason, "frame 12: the state differs second line");
    EXPECT_FALSE(
        board_posted_parse("zelto-board-posted 1\nrun x 40e00000 verified 1\n", &read, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    // The file is longer than the 8 bytes allowed, which must fail with EFBIG and not hand back a
    // cut text.
    EXPECT_FALSE(board_file_read(path, &text, 8, &read_error));
    EXPECT_EQ(read_error, EFBIG);
}

} // namespace
