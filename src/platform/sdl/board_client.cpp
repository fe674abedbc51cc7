// The window's board client, on a thread of the host's.
#include "platform/sdl/board_client.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "platform/common/board_host.h"
#include "platform/common/host_fail.h"
#include "platform/common/io_host.h"
#include "platform/sdl/board_files.h"

// The board is asked again this often for its boards, and more often while a run of the
// player's waits for its verdict or to be sent.
#define BOARD_REFRESH_MS 10000
// The shorter interval applies while a level's status in the last view is BOARD_RUN_QUEUED or
// BOARD_RUN_PENDING. board_thread also uses it to bring the next refresh forward after it has sent
// something.
#define BOARD_REFRESH_WAITING_MS 2000
// Sending waits after a failure, doubling from the first to the last.
#define BOARD_BACKOFF_FIRST_MS 500
// With these two values the waits are 500, 1000, 2000, 4000, 8000, 16000, 32000 and then 60000 ms,
// since 64000 would pass the cap. Further failures stay at 60000.
#define BOARD_BACKOFF_LAST_MS 60000
// 8 MiB, or 8388608 bytes, for the whole body of one answer, added up over the pieces libcurl
// delivers.
#define BOARD_ANSWER_MAX (8u * 1024u * 1024u)

// Two locks: the game's thread takes only game_mutex, never held across a file's write or a
// request, so that a frame never waits on the stick or the board; the thread's own state is
// under mutex (the thread, and the stop at the program's end).
typedef struct BoardClient_st {
    // Where both locks are needed, mutex is taken first and game_mutex inside it, as
    // board_share_bests does. Code that holds game_mutex must not then take mutex, or the two
    // threads could wait on each other for good.
    std::mutex game_mutex;
    std::condition_variable wake;       // with game_mutex
    std::deque<BoardRunHandoff> handed; // from the game, not yet on the stick
    // -1 means that no answer waits. The thread resets it when it takes the answer, as a value of
    // 0 or more ends its wait.
    int answer = -1;                    // the game's answer, not yet kept
    // -1 while the player has not answered, 0 for no and 1 for yes. This is a copy of
    // settings.post that board_share_bests renews, so that the game need not take mutex to read
    // it.
    int post = -1;                      // the settings' post, as the game's calls see it
    std::map<std::string, float> bests; // by board: the best posted, queued or held time
    bool stopping = false;
    bool queueing = false; // the thread is writing handed runs to the queue

    std::mutex mutex;
    bool running = false;
    // What the environment asked for, checked by board_client_configure and merged into the kept
    // settings by board_client_start. An empty string, or -1 in env_post, means that the variable
    // was not set.
    std::string env_url, env_name, env_key;
    int env_post = -1;
    std::string folder; // the host folder of ms0:/PSP/SAVEDATA/ZELTO
    BoardSettings settings;
    std::string address;
    bool has_key = false;
    BoardKey key = {};
    // Filled while settings.post is below 0. A yes moves these runs to the queue and a no drops
    // them. They are in memory alone, one for each board, as a better run replaces the one before.
    std::map<std::string, BoardRunHandoff> held; // by board: the best run while not asked
    // In the order the runs were sent, which board_view_base relies on: the last match for a level
    // is the one it shows.
    std::vector<BoardPosted> posted;
    std::map<std::string, float> queued; // by board: the best time in the queue
    // The highest number given to a queued run so far. It is raised before each use, and the start
    // takes it up again from the names of the files in the queue.
    uint64_t queue_order = 0;
    // Not kept on the stick, so a name is offered to the board again each time the program runs.
    bool name_sent = false;
    // 0 means no failure since the last answer. board_failed uses that to pick the first wait and
    // to decide whether to print its message.
    int64_t backoff_ms = 0;
    int64_t next_send_ms = 0;
    bool reachable = false;
    // Each level's board now, and the run its kept ghost is of.
    std::string level_boards[BOARD_LEVELS];
    std::map<std::string, std::string> ghost_runs; // by board
} BoardClient;

static BoardClient board;

static int64_t board_now_ms(void) {
    // The monotonic clock is used because the deadlines made from it must not jump when the wall
    // clock is set. 12 s and 345678901 ns give 12345, the rest of a millisecond being cut off.
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void board_say(const std::string& line) {
    fprintf(stderr, "zelto: board: %s\n", line.c_str());
}

void board_client_configure(void) {
    // The address is parsed here only to refuse a bad one early. The text itself is kept, since
    // board_client_start compares it with the url in the settings and parses it again.
    if (const char* url = host_env("ZELTO_BOARD")) {
        std::string address, error;
        if (!board_url_parse(url, &address, &error)) {
            host_fail(2, "ZELTO_BOARD: %s", error.c_str());
        }
        board.env_url = url;
    }
    if (const char* post = host_env("ZELTO_BOARD_POST")) {
        if (strcmp(post, "0") != 0 && strcmp(post, "1") != 0) {
            host_fail(2, "ZELTO_BOARD_POST must be 0 or 1, got '%s'", post);
        }
        board.env_post = post[0] == '1' ? 1 : 0;
    }
    if (const char* name = host_env("ZELTO_BOARD_NAME")) {
        if (!board_name_valid(name)) {
            host_fail(2,
                      "ZELTO_BOARD_NAME must be 1 to 32 letters, digits, '_', '-' or '.', "
                      "got '%s'",
                      name);
        }
        board.env_name = name;
    }
    if (const char* key = host_env("ZELTO_BOARD_KEY")) {
        board.env_key = key;
    }
}

// ---------------------------------------------------------------- the stick (under the mutex)

static std::string board_path(const char* name) {
    return board.folder + "/" + name;
}

static void board_keep_settings(void) {
    // The folder is made first, as this may be the first file kept in it. A failed write is
    // reported and the program goes on with the settings in memory.
    board_folder_make(board.folder);
    const int written = board_file_write(board_path(BOARD_SETTINGS_FILE),
                                         board_settings_format(board.settings), 0600);
    if (written != 0) {
        board_say(std::string("cannot keep the settings: ") + strerror(-written));
    }
}

static void board_keep_posted(void) {
    // The whole list is written anew each time, so callers change board.posted first and then call
    // this once. They hold board.mutex, or the list could change while it is formatted.
    const int written =
        board_file_write(board_path(BOARD_POSTED_FILE), board_posted_format(board.posted), 0600);
    if (written != 0) {
        board_say(std::string("cannot keep the runs' states: ") + strerror(-written));
    }
}

static bool board_ensure_key(void) {
    // The key is loaded when something first has to be signed, unless the start has loaded it
    // already. After a failure has_key stays false, so the next run or name tries again.
    if (board.has_key) {
        return true;
    }
    std::string error;
    board_folder_make(board.folder);
    if (!board_key_load(board_path(BOARD_KEY_FILE), true, &board.key, &error)) {
        board_say(error);
        return false;
    }
    board.has_key = true;
    return true;
}

// The empty string stands both for an empty file and for a file that could not be read. Callers
// that must tell the two apart look at found, not at the text.
static std::string board_read_host_or_served(const std::string& console_path, bool* served,
                                             bool* found) {
    // Served bytes go before the host's file of the same path, because they are what the game
    // itself reads. The shared pointer keeps them alive while they are copied.
    const std::shared_ptr<const std::vector<unsigned char>> bytes =
        io_served_file(console_path.c_str());
    *found = true;
    if (bytes != nullptr) {
        *served = true;
        return std::string(bytes->begin(), bytes->end());
    }
    *served = false;
    std::string host, text;
    int error = 0;
    if (!io_host_path(console_path.c_str(), &host) ||
        !board_file_read(host, &text, BOARD_QUEUED_MAX, &error)) {
        *found = false;
        return "";
    }
    return text;
}

// A level's file and its metadata beside it, as the game reads them (its own served bytes, or
// the disc's files).
static bool board_read_level(const std::string& path, std::string* level, std::string* meta) {
    // Only the level decides the result. Missing metadata comes back as an empty string and is
    // hashed as such, so a level without a .meta file still has a board.
    bool served = false, found = false, meta_served = false, meta_found = false;
    *level = board_read_host_or_served(path, &served, &found);
    std::string meta_path = path;
    // "x/one.level" becomes "x/one.meta", while a path with another ending, such as "x/one.bin",
    // becomes "x/one.bin.meta". The size test keeps the subtraction from wrapping on short paths
    // and leaves a bare ".level" as it is.
    if (meta_path.size() > 6 && meta_path.compare(meta_path.size() - 6, 6, ".level") == 0) {
        meta_path.resize(meta_path.size() - 6);
    }
    meta_path += ".meta";
    *meta = board_read_host_or_served(meta_path, &meta_served, &meta_found);
    return found;
}

// Signs the run and writes it to the queue: true once it is on the stick.
static bool board_queue_run(const BoardRunHandoff& run) {
    if (!board_ensure_key()) {
        return false;
    }
    // Everything the board will need is put into this one file, signature included, so that
    // board_send_queue can send it later, even in another run of the program, without signing
    // anything.
    BoardQueued queued;
    queued.board = run.board;
    queued.time_hex = board_time_hex(run.time);
    queued.nonce = board_nonce();
    queued.key = board_hex(board.key.public_key, sizeof board.key.public_key);
    // The signature covers the replay's hash, the board, the time's hex text and the nonce. The
    // same time_hex and nonce must go into the file and later into the request, so they are made
    // once and reused.
    queued.signature = board_sign(
        board.key, board_run_message(board_blake2b_hex(run.replay.data(), run.replay.size()),
                                     run.board, queued.time_hex, queued.nonce));
    if (!run.served_path.empty()) {
        // The level as the run replay names it, or none when it changed since the run.
        std::string level, meta;
        // A board's name is the 64 hex digits of the level's hash, a slash and the rules number,
        // so the first 64 characters are compared with the hash of what is read now. On a mismatch
        // the run is queued without the level.
        if (board_read_level(run.served_path, &level, &meta) &&
            board_level_hash_hex(level, meta) == run.board.substr(0, 64)) {
            queued.served = true;
            queued.level = level;
            queued.meta = meta;
        }
    }
    queued.replay = run.replay;
    const std::string queue = board_path(BOARD_QUEUE_FOLDER);
    int made = board_folder_make(queue);
    // The order number is raised even if the write below fails. That leaves a gap in the numbers,
    // which does no harm, while a number used twice would blur the order of sending.
    const std::string name = board_queued_name(++board.queue_order, queued.nonce);
    if (made == 0) {
        made = board_file_write(queue + "/" + name, board_queued_format(queued), 0600);
    }
    if (made != 0) {
        board_say(std::string("cannot queue a run: ") + strerror(-made));
        return false;
    }
    // A lower time is better. The queue may hold several runs of a board, and this map keeps the
    // quickest of them.
    auto best = board.queued.find(run.board);
    if (best == board.queued.end() || run.time < best->second) {
        board.queued[run.board] = run.time;
    }
    return true;
}

// The best time of a board the player has posted, queued or holds: NAN for none.
static float board_best_locked(const std::string& name) {
    // NAN works as "nothing yet": a comparison with it is false, so the negated test in better
    // accepts the first time whatever it is. Writing the test as time < best would leave the
    // result NAN for good.
    float best = NAN;
    const auto better = [&](float time) {
        if (!(time >= best)) {
            best = time;
        }
    };
    for (const BoardPosted& run : board.posted) {
        float time = 0.0f;
        // A rejected run does not count, so after a rejection the player can post a slower time
        // than the one refused.
        if (run.board == name && run.status != BOARD_RUN_REJECTED &&
            board_time_parse(run.time_hex, &time)) {
            better(time);
        }
    }
    const auto queued = board.queued.find(name);
    if (queued != board.queued.end()) {
        better(queued->second);
    }
    const auto held = board.held.find(name);
    if (held != board.held.end()) {
        better(held->second.time);
    }
    return best;
}

// ---------------------------------------------------------------- the game's calls

static bool board_wants_run(const std::string& name, float time) {
    // Called from the game, so it takes game_mutex alone and looks only at the shared copies. With
    // no answer yet, post is -1 and the run is still wanted, to be held. An equal time is not
    // wanted.
    const std::lock_guard<std::mutex> lock(board.game_mutex);
    if (board.post == 0 || board.stopping) {
        return false;
    }
    const auto best = board.bests.find(name);
    return best == board.bests.end() || time < best->second;
}

static void board_post_run(BoardRunHandoff run) {
    const std::lock_guard<std::mutex> lock(board.game_mutex);
    // The run is only put in line here. Signing and writing wait for the thread, which checks the
    // time again, as a better run may have come before this one.
    board.handed.push_back(std::move(run));
    // All waiters are woken because board_client_stop waits on the same condition as the thread,
    // with another test.
    board.wake.notify_all();
}

static void board_answer_run(int post) {
    const std::lock_guard<std::mutex> lock(board.game_mutex);
    board.answer = post;
    board.wake.notify_all();
}

// What the game's calls see of the thread's state: the post setting and the best times. Under
// board.mutex.
static void board_share_bests(void) {
    // The new map is built before game_mutex is taken, so the game waits for no more than a move
    // and an assignment. Callers hold board.mutex, except the start, which calls this before the
    // thread exists.
    std::map<std::string, float> bests;
    for (const BoardPosted& run : board.posted) {
        bests[run.board] = board_best_locked(run.board);
    }
    for (const auto& queued : board.queued) {
        bests[queued.first] = board_best_locked(queued.first);
    }
    for (const auto& held : board.held) {
        bests[held.first] = board_best_locked(held.first);
    }
    // A board whose posted runs were all rejected has NAN here. It has to go, because time < NAN
    // is false and board_wants_run would then turn down every run of that board, while a missing
    // entry means that any time is wanted.
    for (auto at = bests.begin(); at != bests.end();) {
        at = !std::isnan(at->second) ? std::next(at) : bests.erase(at);
    }
    // This is the one place where game_mutex is taken with mutex held. No file is written and no
    // request is made inside it.
    const std::lock_guard<std::mutex> lock(board.game_mutex);
    board.bests = std::move(bests);
    board.post = board.settings.post;
}

static const BoardHostClient board_host_client = {board_wants_run, board_post_run,
                                                  board_answer_run};

// ---------------------------------------------------------------- HTTP

typedef struct BoardAnswer_st {
    // Other values are the HTTP status as received, 4xx and 5xx included. error is filled only
    // when status is 0.
    long status = 0; // 0: no answer (the board down, the connection cut)
    std::string body;
    std::string error;
} BoardAnswer;

static size_t board_curl_write(char* data, size_t size, size_t count, void* user) {
    std::string* body = (std::string*)user;
    // Returning fewer bytes than were given makes libcurl end the transfer with an error, so an
    // answer that is too long reaches the callers as status 0, like a board that is down.
    if (body->size() + size * count > BOARD_ANSWER_MAX) {
        return 0;
    }
    body->append(data, size * count);
    return size * count;
}

// Makes one request and blocks until it ends, for up to 20 seconds. Callers must not hold either
// lock. Any method but POST is sent as a GET and its body is left out.
static BoardAnswer board_request(CURL* curl, const std::string& method, const std::string& path,
                                 const std::string& body) {
    BoardAnswer answer;
    // Clears the options of the request before, such as the POST body, which a GET would otherwise
    // inherit. libcurl keeps its open connections through a reset, so they can be used again.
    curl_easy_reset(curl);
    const std::string url = "http://" + board.address + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // Keeps libcurl from using signals for its timeouts, which matters as this runs on a thread
    // beside the game's.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    // A redirect is not followed, so it comes back as a 3xx status and the callers treat it as an
    // answer other than the one they wanted.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, board_curl_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    struct curl_slist* headers = nullptr;
    if (method == "POST") {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl does not copy these bytes. They belong to the caller's string, which lives until
        // the request is done, and the size goes with them.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)body.size());
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
        answer.error = curl_easy_strerror(code);
    }
    // The list must outlive the request, so it is freed only now. For a GET it is null, which this
    // call accepts.
    curl_slist_free_all(headers);
    return answer;
}

static std::string board_error_of(const BoardAnswer& answer) {
    // With false as the last argument a text that is not JSON gives a discarded value instead of
    // an exception. That value is not an object, so the HTTP status is used for the message.
    const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
    if (json.is_object() && json.contains("error") && json["error"].is_string()) {
        return json["error"].get<std::string>();
    }
    return "HTTP " + std::to_string(answer.status);
}

// An id becomes part of a request's path and of the head of a kept ghost file. A slash, a question
// mark or a line break would change what either one means, so only these characters pass, 1 to 64
// of them.
static bool board_id_valid(const std::string& id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

// The board may give an id as a string or as a whole number: 42 and "42" both become "42".
// Anything else gives an empty string, which board_id_valid turns down.
static std::string board_json_id(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<long long>());
    }
    return "";
}

// ---------------------------------------------------------------- the thread's steps

static void board_failed(const BoardAnswer& answer) {
    // Takes board.mutex itself, so it must be called with the lock free. The message is printed on
    // the first failure after an answer or after the start, not again at each retry.
    const std::lock_guard<std::mutex> lock(board.mutex);
    if (board.reachable || board.backoff_ms == 0) {
        board_say("the board does not answer (" +
                  (answer.status != 0 ? "HTTP " + std::to_string(answer.status) : answer.error) +
                  "); runs wait on the memory stick");
    }
    board.reachable = false;
    board.backoff_ms = board.backoff_ms == 0
                           ? BOARD_BACKOFF_FIRST_MS
                           : std::min<int64_t>(board.backoff_ms * 2, BOARD_BACKOFF_LAST_MS);
    board.next_send_ms = board_now_ms() + board.backoff_ms;
}

static void board_answered(void) {
    // next_send_ms is left alone. Like board_failed, this takes the lock, so callers take it again
    // only afterwards.
    const std::lock_guard<std::mutex> lock(board.mutex);
    board.reachable = true;
    board.backoff_ms = 0;
}

// The handed runs and the player's answer: onto the stick. Under board.mutex.
static void board_keep_handed(std::deque<BoardRunHandoff> handed, int answer) {
    // The answer is dealt with before the handed runs, so that runs taken together with a yes go
    // straight to the queue and those taken with a no are dropped.
    if (answer >= 0) {
        board.settings.post = answer;
        // Kept on the stick before the held runs are queued, so the answer is on its way to the
        // file before anything is written because of it.
        board_keep_settings();
        board_host_set_question("0");
        if (board.settings.post == 1) {
            for (auto& held : board.held) {
                board_queue_run(held.second);
            }
        }
        board.held.clear();
    }
    for (BoardRunHandoff& run : handed) {
        // Only a run that beats the best one posted, queued or held.
        if (board_best_locked(run.board) <= run.time) {
            continue;
        }
        // 1 queues the run and a value below 0 holds it until the player answers. With 0 neither
        // branch is taken and the run is dropped.
        if (board.settings.post == 1) {
            board_queue_run(run);
        } else if (board.settings.post < 0) {
            board.held[run.board] = std::move(run);
        }
    }
    board_share_bests();
}

// Moves the game's runs and answer to the stick in three steps, so that game_mutex is free during
// the slow writes. False means that the program is ending and the thread must leave its loop, with
// nothing taken.
static bool board_take_handed(void) {
    std::deque<BoardRunHandoff> handed;
    int answer = -1;
    {
        const std::lock_guard<std::mutex> lock(board.game_mutex);
        if (board.stopping) {
            return false;
        }
        // The swap empties the shared queue in one short step, whatever its length.
        handed.swap(board.handed);
        answer = board.answer;
        board.answer = -1;
        // Set under the same lock as the swap, so board_client_stop sees the runs either still in
        // board.handed or covered by this flag, and waits for them.
        board.queueing = true;
    }
    {
        const std::lock_guard<std::mutex> lock(board.mutex);
        board_keep_handed(std::move(handed), answer);
    }
    const std::lock_guard<std::mutex> lock(board.game_mutex);
    board.queueing = false;
    // Wakes board_client_stop, which may be waiting for queueing to become false.
    board.wake.notify_all();
    return true;
}

static void board_send_name(CURL* curl) {
    std::string body;
    {
        const std::lock_guard<std::mutex> lock(board.mutex);
        // The order of the tests matters: board_ensure_key comes last, so no key is loaded unless
        // the player posts and has a name that is still to be sent.
        if (board.name_sent || board.settings.post != 1 || board.settings.name.empty() ||
            !board_ensure_key()) {
            return;
        }
        const std::string nonce = board_nonce();
        nlohmann::json json = {
            {"key", board_hex(board.key.public_key, sizeof board.key.public_key)},
            {"name", board.settings.name},
            {"nonce", nonce},
            {"signature", board_sign(board.key, board_name_message(board.settings.name, nonce))}};
        body = json.dump();
    }
    // Sent after the lock is released. The body is a finished copy, so the settings are not read
    // during the request.
    const BoardAnswer answer = board_request(curl, "POST", "/v1/names", body);
    if (answer.status == 0 || answer.status >= 500) {
        board_failed(answer);
        return;
    }
    board_answered();
    const std::lock_guard<std::mutex> lock(board.mutex);
    // Set for a refusal as well. The board has answered and the same name would be refused again,
    // so only no answer or a 5xx leaves it to be tried once more.
    board.name_sent = true;
    if (answer.status != 200) {
        board_say("the board refused the name: " + board_error_of(answer));
    }
}

// Sends the queue, oldest first, until it is empty or the board does not answer; the runs sent.
static int board_send_queue(CURL* curl) {
    // Counts the runs the board has answered for, refused ones included, as those also change what
    // the view should show.
    int sent = 0;
    const std::string queue = board_path(BOARD_QUEUE_FOLDER);
    for (const std::string& name : board_queue_list(queue)) {
        {
            const std::lock_guard<std::mutex> lock(board.mutex);
            // Checked before each run, so that a stop or a wait after a failure takes effect
            // between two requests. The files not yet sent stay in the queue.
            if (board.stopping || board_now_ms() < board.next_send_ms) {
                return sent;
            }
        }
        const std::string path = queue + "/" + name;
        std::string text, error;
        int read_error = 0;
        BoardQueued run;
        // A file that cannot be read or parsed is renamed and passed over, so one bad run does not
        // hold up those behind it. error is empty when the reading failed, and then the system's
        // message is used.
        if (!board_file_read(path, &text, BOARD_QUEUED_MAX, &read_error) ||
            !board_queued_parse(text, &run, &error)) {
            board_say(path + ": " + (error.empty() ? strerror(read_error) : error) +
                      "; set aside as .bad");
            rename(path.c_str(), (path + ".bad").c_str());
            continue;
        }
        if (run.served) {
            // The level goes first, so that the board can know it when the run arrives. If the
            // board refuses the level, that is reported and the run is sent all the same; only no
            // answer or a 5xx stops here.
            const nlohmann::json level = {{"level", board_base64(run.level)}, {"meta", run.meta}};
            const BoardAnswer answer = board_request(curl, "POST", "/v1/levels", level.dump());
            if (answer.status == 0 || answer.status >= 500) {
                board_failed(answer);
                return sent;
            }
            if (answer.status != 200 && answer.status != 201) {
                board_say("the board refused the level: " + board_error_of(answer));
            }
        }
        const nlohmann::json body = {
            {"key", run.key},     {"board", run.board},         {"time", run.time_hex},
            {"nonce", run.nonce}, {"signature", run.signature}, {"replay", run.replay}};
        const BoardAnswer answer = board_request(curl, "POST", "/v1/runs", body.dump());
        // 429 asks for fewer requests, so it counts as a failure to wait after and not as a
        // refusal. The run's file stays and is sent again later.
        if (answer.status == 0 || answer.status >= 500 || answer.status == 429) {
            board_failed(answer);
            return sent;
        }
        ++sent;
        board_answered();
        BoardPosted posted;
        posted.board = run.board;
        posted.time_hex = run.time_hex;
        if (answer.status == 202 || answer.status == 200 || answer.status == 201) {
            const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
            const std::string id =
                json.is_object() && json.contains("id") ? board_json_id(json["id"]) : std::string();
            // An id that does not pass is dropped, and the run is then pending with no id.
            // board_poll_runs skips such a run, and board_refresh settles it when the player's
            // entry on the board has its time.
            posted.id = board_id_valid(id) ? id : "";
            posted.status = BOARD_RUN_PENDING;
        } else if (answer.status == 409) {
            // Sent before (the answer to it lost): the board holds it.
            posted.status = BOARD_RUN_PENDING;
        } else {
            posted.status = BOARD_RUN_REJECTED;
            posted.reason = board_error_of(answer);
            board_say("the board refused a run: " + posted.reason);
        }
        const std::lock_guard<std::mutex> lock(board.mutex);
        bool known = false;
        // A 409 may concern a run that is already in the list, which would then show twice. The
        // board and the time's hex text tell whether it is the same one.
        for (const BoardPosted& before : board.posted) {
            known = known || (answer.status == 409 && before.board == posted.board &&
                              before.time_hex == posted.time_hex);
        }
        if (!known) {
            // The list is written before the run's file is removed. If the program ends in
            // between, the file is sent again, and a 409 for it is then matched with the entry
            // kept here.
            board.posted.push_back(posted);
            board_keep_posted();
        }
        unlink(path.c_str());
    }
    // What is left in the queue (nothing, or runs of other boards) sets the queued times anew.
    std::map<std::string, float> queued;
    // Reached only when the loop above got through the whole list. The files are read with the
    // lock free, and the finished map replaces the old one under it, so times of runs no longer
    // queued disappear.
    for (const std::string& name : board_queue_list(queue)) {
        std::string text, error;
        int read_error = 0;
        BoardQueued run;
        float time = 0.0f;
        if (board_file_read(queue + "/" + name, &text, BOARD_QUEUED_MAX, &read_error) &&
            board_queued_parse(text, &run, &error) && board_time_parse(run.time_hex, &time)) {
            auto best = queued.find(run.board);
            if (best == queued.end() || time < best->second) {
                queued[run.board] = time;
            }
        }
    }
    const std::lock_guard<std::mutex> lock(board.mutex);
    board.queued = queued;
    return sent;
}

// The runs the board holds and has not verified yet: their verdicts.
static void board_poll_runs(CURL* curl) {
    // The ids are copied so that no lock is held during the requests. No reference into
    // board.posted is kept across one either, so each run is looked up again by its id when the
    // answer comes.
    std::vector<std::string> ids;
    {
        const std::lock_guard<std::mutex> lock(board.mutex);
        for (const BoardPosted& run : board.posted) {
            if (run.status == BOARD_RUN_PENDING && !run.id.empty()) {
                ids.push_back(run.id);
            }
        }
    }
    for (const std::string& id : ids) {
        const BoardAnswer answer = board_request(curl, "GET", "/v1/runs/" + id, "");
        // Without an answer the other ids are not tried, as each could take until its timeout.
        // Another status than 200, or a body of another shape, only skips this run, which stays
        // pending and is asked about at the next refresh.
        if (answer.status == 0) {
            board_failed(answer);
            return;
        }
        const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
        if (answer.status != 200 || !json.is_object() || !json.contains("status") ||
            !json["status"].is_string()) {
            continue;
        }
        const std::string status = json["status"].get<std::string>();
        const std::lock_guard<std::mutex> lock(board.mutex);
        for (BoardPosted& run : board.posted) {
            if (run.id != id || run.status != BOARD_RUN_PENDING) {
                continue;
            }
            if (status == "verified") {
                run.status = BOARD_RUN_VERIFIED;
            } else if (status == "rejected") {
                run.status = BOARD_RUN_REJECTED;
                run.reason = json.contains("reason") && json["reason"].is_string()
                                 ? json["reason"].get<std::string>()
                                 : "rejected";
            }
            // A status other than the two known ones leaves the run pending, and then nothing is
            // written.
            if (run.status != BOARD_RUN_PENDING) {
                board_keep_posted();
            }
        }
    }
}

// Each level's board, by the content of its file and metadata as the game reads them now.
static void board_find_levels(std::string boards[BOARD_LEVELS]) {
    // When board_host_levels returns false, the caller's strings are left as they are.
    // board_update_levels passes empty ones, so no level has a board then.
    std::string paths[BOARD_LEVELS];
    uint32_t rules = 0;
    if (!board_host_levels(paths, BOARD_LEVELS, &rules)) {
        return;
    }
    for (size_t i = 0; i < BOARD_LEVELS; ++i) {
        boards[i].clear();
        if (paths[i].empty()) {
            continue;
        }
        std::string level, meta;
        const bool found = board_read_level(paths[i], &level, &meta);
        if (found) {
            // For a rules number of 3 the name is the hash followed by "/3". A change of the
            // level, its metadata or the rules thus gives another board, and older runs no longer
            // match it.
            boards[i] = board_level_hash_hex(level, meta) + "/" + std::to_string(rules);
        }
    }
}

static std::string board_ghost_path(const std::string& name) {
    std::string file = name;
    // The slash in a board's name would otherwise point into a folder of its own. A hash followed
    // by "/3" gives a file named by the hash followed by "-3.ghost".
    std::replace(file.begin(), file.end(), '/', '-');
    return board_path(BOARD_GHOSTS_FOLDER) + "/" + file + ".ghost";
}

// The ghost kept for a board: its run and samples ("zelto-board-ghost 1", "run ID", samples).
static bool board_ghost_read(const std::string& name, std::string* run, std::string* samples) {
    std::string text;
    int error = 0;
    if (!board_file_read(board_ghost_path(name), &text, BOARD_QUEUED_MAX, &error)) {
        return false;
    }
    const std::string head = "zelto-board-ghost 1\nrun ";
    // The search starts after the fixed head, so it finds the end of the run's id. A text shorter
    // than the head gives npos and is refused, as is one with no line break after the id.
    const size_t end = text.find('\n', head.size());
    if (text.compare(0, head.size(), head) != 0 || end == std::string::npos) {
        return false;
    }
    *run = text.substr(head.size(), end - head.size());
    *samples = text.substr(end + 1);
    return true;
}

// Each field is taken only if it is there with the right type, and otherwise keeps the default of
// BoardEntry. One odd field does not cost the whole entry, and no exception comes from a wrong
// type.
static void board_fill_entry(const nlohmann::json& entry, BoardEntry* out) {
    *out = BoardEntry{};
    if (entry.contains("rank") && entry["rank"].is_number_unsigned()) {
        out->rank = entry["rank"].get<uint32_t>();
    }
    float time = 0.0f;
    if (entry.contains("time") && entry["time"].is_string() &&
        board_time_parse(entry["time"].get<std::string>(), &time)) {
        out->time = time;
    }
    if (entry.contains("name") && entry["name"].is_string()) {
        // Cuts a name that is too long for the fixed array and always ends it with a zero byte.
        snprintf(out->name, sizeof out->name, "%s", entry["name"].get<std::string>().c_str());
    }
    if (entry.contains("fingerprint") && entry["fingerprint"].is_string()) {
        snprintf(out->fingerprint, sizeof out->fingerprint, "%s",
                 entry["fingerprint"].get<std::string>().c_str());
    }
}

// Each level's board, the player's place on it and the top run's ghost; false when the board
// did not answer.
static void board_update_levels(void) {
    std::string boards[BOARD_LEVELS];
    // Done before the lock is taken, as it reads and hashes the files of the levels.
    board_find_levels(boards);
    const std::lock_guard<std::mutex> lock(board.mutex);
    for (size_t i = 0; i < BOARD_LEVELS; ++i) {
        board.level_boards[i] = boards[i];
    }
}

// False only when a request for a level's top list had no answer. The view may then be partly
// filled, and board_thread replaces its levels with those shown last. A failed request for the
// player's place or a ghost does not end the refresh.
static bool board_refresh(CURL* curl, BoardView* view) {
    std::string boards[BOARD_LEVELS];
    std::string key;
    {
        // The names and the key are copied once, so the requests below run without the lock and
        // one refresh works with a single set of boards.
        const std::lock_guard<std::mutex> lock(board.mutex);
        for (size_t i = 0; i < BOARD_LEVELS; ++i) {
            boards[i] = board.level_boards[i];
        }
        if (board.has_key) {
            key = board_hex(board.key.public_key, sizeof board.key.public_key);
        }
    }
    for (size_t i = 0; i < BOARD_LEVELS; ++i) {
        BoardLevel* level = &view->levels[i];
        if (boards[i].empty()) {
            continue;
        }
        const BoardAnswer answer = board_request(
            curl, "GET", "/v1/boards/" + boards[i] + "?count=" + std::to_string(BOARD_TOP), "");
        if (answer.status == 0) {
            board_failed(answer);
            return false;
        }
        const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
        if (answer.status != 200 || !json.is_object() || !json.contains("entries") ||
            !json["entries"].is_array()) {
            continue;
        }
        level->known = 1;
        level->total = json.contains("total") && json["total"].is_number_unsigned()
                           ? json["total"].get<uint32_t>()
                           : 0;
        std::string top_run;
        for (const nlohmann::json& entry : json["entries"]) {
            // An entry that is not an object ends the list here, so the entries shown are the
            // first ones, without gaps. n_top also stays within the array.
            if (level->n_top >= BOARD_TOP || !entry.is_object()) {
                break;
            }
            board_fill_entry(entry, &level->top[level->n_top]);
            if (level->n_top == 0 && entry.contains("run")) {
                top_run = board_json_id(entry["run"]);
            }
            // The board marks no entry as the player's own, so it is found by the public key.
            // Without a key the text is empty, and the second test keeps that from matching
            // anything.
            if (entry.contains("key") && entry["key"] == key && !key.empty()) {
                level->own_rank = level->top[level->n_top].rank;
                level->own_time = level->top[level->n_top].time;
            }
            ++level->n_top;
        }
        // A rank of 0 means that the player was not among the top entries. A second request asks
        // for the entries around the key, and an entry counts only if its key is the player's, as
        // a neighbour may come back.
        if (level->own_rank == 0 && !key.empty()) {
            const BoardAnswer around = board_request(
                curl, "GET", "/v1/boards/" + boards[i] + "?count=1&around=" + key, "");
            const nlohmann::json near = nlohmann::json::parse(around.body, nullptr, false);
            if (around.status == 200 && near.is_object() && near.contains("entries") &&
                near["entries"].is_array()) {
                for (const nlohmann::json& entry : near["entries"]) {
                    if (entry.is_object() && entry.contains("key") && entry["key"] == key) {
                        BoardEntry own;
                        board_fill_entry(entry, &own);
                        level->own_rank = own.rank;
                        level->own_time = own.time;
                    }
                }
            }
        }
        // A run the board said it held already, with no id: its entry is its verdict.
        if (level->own_rank > 0) {
            const std::lock_guard<std::mutex> lock(board.mutex);
            bool changed = false;
            for (BoardPosted& run : board.posted) {
                // The times are compared as hex text, the form in which both are exchanged, so no
                // rounding of a printed number can part them. A slower run with no id stays
                // pending.
                if (run.board == boards[i] && run.status == BOARD_RUN_PENDING && run.id.empty() &&
                    run.time_hex == board_time_hex(level->own_time)) {
                    run.status = BOARD_RUN_VERIFIED;
                    changed = true;
                }
            }
            if (changed) {
                board_keep_posted();
            }
        }
        // The top run's ghost, fetched once for each top run and kept on the stick.
        std::string kept_run, samples;
        const bool kept = board_ghost_read(boards[i], &kept_run, &samples);
        // The ghost is fetched if none is kept or if the kept one is of another run. While the top
        // run stays the same, a refresh costs one read from the stick and no request.
        if (board_id_valid(top_run) && (!kept || kept_run != top_run)) {
            const BoardAnswer ghost =
                board_request(curl, "GET", "/v1/runs/" + top_run + "/ghost", "");
            if (ghost.status == 200) {
                board_folder_make(board_path(BOARD_GHOSTS_FOLDER));
                if (board_file_write(board_ghost_path(boards[i]),
                                     "zelto-board-ghost 1\nrun " + top_run + "\n" + ghost.body,
                                     0600) == 0) {
                    // Taken over only once the file is written. After a failed write, kept_run
                    // still names the old run, no ghost is published and the next refresh fetches
                    // it again.
                    kept_run = top_run;
                    samples = ghost.body;
                }
            }
        }
        // A kept ghost of a former top run is not shown for the new one. An empty text is
        // published instead, which takes the place of what was published before.
        const bool current = board_id_valid(top_run) && kept_run == top_run;
        board_host_publish_ghost(i, current ? samples : std::string());
        level->has_ghost = current && !samples.empty() ? 1 : 0;
    }
    board_answered();
    return true;
}

// The view without what only the board can say: the player's runs, from the stick.
static void board_view_base(BoardView* view) {
    const std::lock_guard<std::mutex> lock(board.mutex);
    *view = BoardView{};
    view->on = 1;
    view->posting = board.settings.post == 1 ? 1 : 0;
    view->reachable = board.reachable ? 1 : 0;
    snprintf(view->address, sizeof view->address, "%s", board.address.c_str());
    snprintf(view->name, sizeof view->name, "%s", board.settings.name.c_str());
    for (size_t i = 0; i < BOARD_LEVELS; ++i) {
        BoardLevel* level = &view->levels[i];
        const std::string& name = board.level_boards[i];
        if (name.empty()) {
            continue;
        }
        // There is no break: later entries overwrite earlier ones, so the status shown is that of
        // the run sent last, whether or not it is the quickest.
        for (const BoardPosted& run : board.posted) {
            float time = 0.0f;
            if (run.board == name && board_time_parse(run.time_hex, &time)) {
                level->status = run.status;
                level->status_time = time;
                snprintf(level->reason, sizeof level->reason, "%s", run.reason.c_str());
            }
        }
        // A queued run outranks a posted one, and a held run outranks both, since each step
        // overwrites the status and time before it.
        const auto queued = board.queued.find(name);
        if (queued != board.queued.end()) {
            level->status = BOARD_RUN_QUEUED;
            level->status_time = queued->second;
        }
        const auto held = board.held.find(name);
        if (held != board.held.end()) {
            level->status = BOARD_RUN_HELD;
            level->status_time = held->second.time;
        }
    }
}

// What the board said last (said), with the player's runs as the stick has them now (view's).
static void board_view_as_said(const BoardView& said, BoardView* view) {
    for (size_t i = 0; i < BOARD_LEVELS; ++i) {
        // The whole level is copied from what the board said, and then the status, its time and
        // the reason are put back from the view. A field added to BoardLevel therefore comes from
        // the board unless it is also put back here.
        BoardLevel level = said.levels[i];
        level.status = view->levels[i].status;
        level.status_time = view->levels[i].status_time;
        memcpy(level.reason, view->levels[i].reason, sizeof level.reason);
        view->levels[i] = level;
    }
}

// Each turn first keeps what the game handed over, then sends, then refreshes if it is time, and
// publishes a view whether or not the board answered. So runs reach the stick before any slow
// request is made.
static void board_thread(void) {
    // If this returns null the loop still runs: runs are kept on the stick and views are
    // published, but no request is made.
    CURL* curl = curl_easy_init();
    // 0 lies in the past, so the first turn asks the board at once.
    int64_t next_refresh_ms = 0;
    BoardView shown = {};
    for (;;) {
        if (!board_take_handed()) {
            break;
        }
        bool posting = false;
        {
            const std::lock_guard<std::mutex> lock(board.mutex);
            posting = board.settings.post == 1;
        }
        // The queue goes to this board only once the player has said to post to it.
        if (curl != nullptr && posting) {
            board_send_name(curl);
            // min can only bring the refresh nearer. With 8000 ms left it becomes 2000 ms, while
            // with 1000 ms left it stays.
            if (board_send_queue(curl) > 0) {
                // What the board makes of them, soon.
                next_refresh_ms =
                    std::min<int64_t>(next_refresh_ms, board_now_ms() + BOARD_REFRESH_WAITING_MS);
            }
        }
        const int64_t now = board_now_ms();
        // The levels as the game reads them now: a map saved anew has a board of its own.
        board_update_levels();
        BoardView view = {};
        board_view_base(&view);
        if (curl != nullptr && now >= next_refresh_ms) {
            board_poll_runs(curl);
            // Built again because the poll may have changed the states of the player's runs.
            board_view_base(&view);
            if (board_refresh(curl, &view)) {
                shown = view;
            } else {
                // The board down: what it said last, with the player's runs as they are now.
                board_view_as_said(shown, &view);
                // This view was filled before the failure, so it may still hold the earlier state.
                view.reachable = 0;
            }
            bool waiting = false;
            for (const BoardLevel& level : view.levels) {
                waiting = waiting || level.status == BOARD_RUN_QUEUED ||
                          level.status == BOARD_RUN_PENDING;
            }
            next_refresh_ms =
                board_now_ms() + (waiting ? BOARD_REFRESH_WAITING_MS : BOARD_REFRESH_MS);
        } else {
            board_view_as_said(shown, &view);
        }
        board_host_publish(view);
        // Measured from the clock now, not from the start of the turn, because the requests may
        // have taken long. The result can be below zero and is raised to 0 for the wait.
        int64_t wait = next_refresh_ms - board_now_ms();
        {
            const std::lock_guard<std::mutex> lock(board.mutex);
            board_share_bests();
            // A run held back by a failure has its own deadline. If that is 500 ms away and the
            // refresh 10000 ms, the thread wakes after 500 ms to send it.
            if (!board.queued.empty() && board.next_send_ms > board_now_ms()) {
                wait = std::min<int64_t>(wait, board.next_send_ms - board_now_ms());
            }
        }
        std::unique_lock<std::mutex> lock(board.game_mutex);
        // The test is also made before sleeping, so a run handed over during the requests is not
        // missed: the wait then returns at once.
        board.wake.wait_for(lock, std::chrono::milliseconds(wait > 0 ? wait : 0), [] {
            return board.stopping || !board.handed.empty() || board.answer >= 0;
        });
    }
    if (curl != nullptr) {
        curl_easy_cleanup(curl);
    }
}

static std::string board_default_name(void) {
    // Each character is tested as a name of its own, and those that fail are left out: "game user"
    // gives "gameuser". The result stops at 32 characters, the longest name allowed, and "player"
    // is used when nothing is left.
    const char* user = host_env("USER");
    std::string name;
    for (const char* c = user != nullptr ? user : ""; *c != '\0' && name.size() < 32; ++c) {
        const std::string one(1, *c);
        if (board_name_valid(one)) {
            name += *c;
        }
    }
    return name.empty() ? "player" : name;
}

void board_client_start(const HostOptions* options) {
    // Affects only whether a missing memory stick is reported. Without these two variables the
    // board was not asked for, and the start ends silently.
    const bool wanted = !board.env_url.empty() || !board.env_key.empty();
    if (options->replaying) {
        return; // a replay plays back as it was recorded, whatever the board says now
    }
    std::string folder;
    if (!io_host_path("ms0:/PSP/SAVEDATA/ZELTO", &folder)) {
        if (wanted) {
            board_say("no memory stick to keep the key and the runs on: nothing is posted");
        }
        return;
    }
    if (!options->save) {
        return;
    }
    board.folder = folder;
    std::string text, error;
    int read_error = 0;
    BoardSettings settings;
    const std::string settings_path = board_path(BOARD_SETTINGS_FILE);
    // No settings file is normal on a first start and leaves the defaults. Any other failure ends
    // the start, because going on would write the defaults over a file that could not be read or
    // parsed.
    if (board_file_read(settings_path, &text, 65536, &read_error)) {
        if (!board_settings_parse(text, &settings, &error)) {
            board_say(settings_path + ": " + error + "; no board");
            return;
        }
    } else if (read_error != ENOENT) {
        board_say(settings_path + ": " + strerror(read_error) + "; no board");
        return;
    }
    bool changed = false;
    if (!board.env_url.empty() && board.env_url != settings.url) {
        // Another board: the player is asked again whether to post to it.
        settings.url = board.env_url;
        // This comes before env_post is looked at, so a ZELTO_BOARD_POST given together with a new
        // address still decides and the player is not asked.
        settings.post = -1;
        changed = true;
    }
    if (!board.env_name.empty() && board.env_name != settings.name) {
        settings.name = board.env_name;
        changed = true;
    }
    if (settings.name.empty()) {
        settings.name = board_default_name();
        changed = true;
    }
    if (board.env_post >= 0 && board.env_post != settings.post) {
        settings.post = board.env_post;
        changed = true;
    }
    if (!board.env_key.empty()) {
        const std::string key_path = board_path(BOARD_KEY_FILE);
        BoardKey given = {}, kept = {};
        std::string given_error, kept_error;
        std::string given_text;
        int given_read = 0;
        if (!board_file_read(board.env_key, &given_text, 4096, &given_read) ||
            !board_key_parse(given_text, &given, &given_error)) {
            host_fail(2, "ZELTO_BOARD_KEY: %s: %s", board.env_key.c_str(),
                      given_error.empty() ? strerror(given_read) : given_error.c_str());
        }
        // The text held the key, so its bytes are wiped as soon as it is parsed. given and kept
        // are wiped below for the same reason.
        sodium_memzero(&given_text[0], given_text.size());
        // Comparing the seeds keeps a start with the same ZELTO_BOARD_KEY from setting the kept
        // key aside each time. A kept key that is missing or does not load counts as different.
        const bool same = board_key_load(key_path, false, &kept, &kept_error) &&
                          memcmp(kept.seed, given.seed, sizeof kept.seed) == 0;
        if (!same) {
            // The key kept until now is set aside, never lost.
            board_folder_make(folder);
            // The result is not looked at, as there may be no key to set aside. It must come
            // before the import, which writes to the same path.
            rename(key_path.c_str(), (key_path + ".old").c_str());
            if (!board_key_import(board.env_key, key_path, &kept_error)) {
                host_fail(2, "ZELTO_BOARD_KEY: %s", kept_error.c_str());
            }
            board_say("the key of " + board.env_key + " is the window's key now");
        }
        sodium_memzero(&given, sizeof given);
        sodium_memzero(&kept, sizeof kept);
    }
    // Checked only after the key was dealt with, so a key given without any address is still
    // imported. The changes to the settings are not kept in that case.
    if (settings.url.empty()) {
        return;
    }
    if (!board_url_parse(settings.url, &board.address, &error)) {
        board_say(settings_path + ": " + error + "; no board");
        return;
    }
    board.settings = settings;
    if (changed) {
        board_keep_settings();
    }
    std::string key_error;
    board.has_key = board_key_load(board_path(BOARD_KEY_FILE), false, &board.key, &key_error);
    // A missing key file is no error: has_key stays false and board_ensure_key deals with it when
    // something must be signed. A file that is there but does not load ends the start, so that
    // runs are not signed with another key.
    if (!board.has_key && access(board_path(BOARD_KEY_FILE).c_str(), F_OK) == 0) {
        board_say(key_error + "; no board");
        return;
    }
    // A list that cannot be read is passed over without a word and the runs' states start empty. A
    // list that does not parse is cleared, as the parser may have filled part of it.
    if (board_file_read(board_path(BOARD_POSTED_FILE), &text, BOARD_QUEUED_MAX, &read_error) &&
        !board_posted_parse(text, &board.posted, &error)) {
        board_say(board_path(BOARD_POSTED_FILE) + ": " + error + "; the runs' states start afresh");
        board.posted.clear();
    }
    const std::vector<std::string> queued = board_queue_list(board_path(BOARD_QUEUE_FOLDER));
    for (const std::string& name : queued) {
        // The names begin with their order number, and strtoull stops at the first character that
        // is no digit. With files numbered 7 and 12 this ends at 12, and the next run gets 13,
        // behind those already waiting.
        board.queue_order =
            std::max<uint64_t>(board.queue_order, strtoull(name.c_str(), nullptr, 10));
        std::string run_text;
        BoardQueued run;
        float time = 0.0f;
        if (board_file_read(board_path(BOARD_QUEUE_FOLDER) + "/" + name, &run_text,
                            BOARD_QUEUED_MAX, &read_error) &&
            board_queued_parse(run_text, &run, &error) && board_time_parse(run.time_hex, &time)) {
            auto best = board.queued.find(run.board);
            if (best == board.queued.end() || time < best->second) {
                board.queued[run.board] = time;
            }
        }
    }
    // sodium_init gives 1 when it has run before, so only a value below 0 is a failure.
    // curl_global_init belongs here, before the thread that uses libcurl is started.
    if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_NOTHING) != CURLE_OK) {
        board_say("cannot start the board's client");
        return;
    }
    if (board.settings.post < 0) {
        board_host_set_question("1 " + board.address + " " + board.settings.name);
    }
    // Set only when everything above has worked, so board_client_stop does nothing after a start
    // that ended early.
    board.running = true;
    // The best times are shared before the game is given its calls, or its first question would be
    // answered from an empty map.
    board_share_bests();
    board_host_set_client(&board_host_client);
    // The thread is detached and so cannot be joined. The state it uses is a static object, and
    // the stop works with stopping, queueing and wake instead.
    std::thread(board_thread).detach();
}

void board_client_stop(void) {
    if (!board.running) {
        return;
    }
    // Taken back first, so the game is no longer given these calls while the last runs are
    // collected.
    board_host_set_client(nullptr);
    std::deque<BoardRunHandoff> handed;
    int answer = -1;
    {
        std::unique_lock<std::mutex> lock(board.game_mutex);
        // From here board_wants_run answers no and board_take_handed takes nothing more, so what
        // is still in board.handed is left for this function.
        board.stopping = true;
        board.wake.notify_all();
        // The thread writes what it took; what it has not taken yet is written here.
        board.wake.wait_for(lock, std::chrono::seconds(5), [] { return !board.queueing; });
        handed.swap(board.handed);
        answer = board.answer;
        board.answer = -1;
    }
    const std::lock_guard<std::mutex> lock(board.mutex);
    // Called after game_mutex is released, because it takes that lock itself through
    // board_share_bests. An answer given just before the end is kept here too, and runs then held
    // for want of an answer are not written.
    board_keep_handed(std::move(handed), answer);
    board.running = false;
}
