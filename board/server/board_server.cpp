/*
 * Serves the board API and an optional folder of web pages over HTTP. The accepting thread hands
 * each connection to ConnectionQueue, whose workers run BoardHttpServer's loop over a
 * ConnectionStream; for each request cpp-httplib calls Impl::before, then a route's handler unless
 * before has answered, then Impl::after. Handlers parse the request, make their checks and then
 * talk to the Store. Thread-local values carry facts between these layers, which works because a
 * connection stays on one thread from its first request to its close. A BoardServer must be bound
 * before run, and run returns after stop.
 */
#include "board/server/board_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "board/common/board_keys.h"
#include "board/common/board_requests.h"
#include "level/level_meta.h"
#include "verify/run_replay.h"

namespace board {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Set by the connection queue around a connection it refuses (too many open already).
thread_local bool refusing_connection = false;
// Set by a handler whose request's body was left unread: the connection closes after the
// answer instead of reading the rest as a request.
thread_local bool close_after_answer = false;
// Set by the connection's stream when a request went on past the largest body and its headers.
thread_local bool request_over_cap = false;
// When the worker's connection was accepted: a connection that waited its turn idle has been
// idle since then.
thread_local Clock::time_point connection_accepted_at;

// Beyond --request-timeout a request has a millisecond more for every 32 bytes received
// (32 KB/s): the slowest line a whole body may come on.
constexpr size_t request_bytes_per_ms = 32;

// A connection given up for others waiting has sat idle at least this long: a new
// connection's first request, on its way, is not cut off.
constexpr int idle_before_eviction_ms = 50;

// Room for a key, a nonce, a signature and a name many times over, even with each character of the
// name escaped.
constexpr size_t name_body_max_bytes = 16 * 1024;
// A shared level in base64 with its metadata escaped as JSON at worst.
constexpr size_t level_body_max_bytes =
    (level_upload_max_bytes + 2) / 3 * 4 + LEVEL_META_MAX_BYTES * 6 + 1024;

// Capped at one hour before the cast, so a huge setting cannot overflow int: 2.5 gives 2500, 1e9
// gives 3600000.
int milliseconds(double seconds) {
    return (int)std::min(seconds * 1000.0, 3600.0 * 1000.0);
}

// Token buckets by name (an address, a key), in memory: each holds a minute's worth and fills
// at per_minute a minute. Full buckets are forgotten when too many are held.
class TokenBuckets {
  public:
    // One setting gives both the rate and the capacity: 30 a minute means half a token a second,
    // and up to 30 requests at once after a quiet spell. Zero or less switches the limit off in
    // take.
    explicit TokenBuckets(double per_minute) : rate_(per_minute / 60.0), capacity_(per_minute) {}

    // True when who may go on; else false with the seconds until it may.
    bool take(const std::string& who, double* retry_after) {
        if (!(rate_ > 0.0)) return true;
        const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        std::lock_guard<std::mutex> lock(mutex_);
        // Comes before the lookup, because it may erase entries and a reference taken earlier
        // would dangle.
        if (buckets_.size() >= max_buckets) forget_full(now);
        // A name not held yet starts with a full bucket; try_emplace leaves an existing one
        // untouched.
        auto found = buckets_.try_emplace(who, Bucket{capacity_, now}).first;
        Bucket& bucket = found->second;
        // Filled from the time passed since the last call, so no timer is needed. At half a token
        // a second, 0.2 tokens become 1.2 after two seconds and one request goes through.
        bucket.tokens = std::min(capacity_, bucket.tokens + (now - bucket.at) * rate_);
        bucket.at = now;
        if (bucket.tokens >= 1.0) {
            bucket.tokens -= 1.0;
            return true;
        }
        *retry_after = (1.0 - bucket.tokens) / rate_;
        return false;
    }

  private:
    // The tokens are those held at the moment at, in seconds of the steady clock, and not those
    // held now.
    struct Bucket {
        double tokens;
        double at;
    };
    static constexpr size_t max_buckets = 100000;

    // A full bucket behaves just like one newly made, so dropping it changes nothing for its
    // owner. The caller must hold mutex_.
    void forget_full(double now) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            if (it->second.tokens + (now - it->second.at) * rate_ >= capacity_)
                it = buckets_.erase(it);
            else
                ++it;
        }
        // So many at once, all busy: start again rather than grow without bound.
        if (buckets_.size() >= max_buckets) buckets_.clear();
    }

    const double rate_;
    const double capacity_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// The connections' workers: at most threads connections served at once, the others waiting;
// beyond max_connections (served and waiting) a connection is refused at once.
class ConnectionQueue : public httplib::TaskQueue {
  public:
    // The workers start in the body, after the members are initialised, since work uses the mutex
    // and the deque at once. At least one worker and one connection are allowed, whatever the
    // settings say.
    ConnectionQueue(int threads, int max_connections)
        : max_connections_((size_t)std::max(max_connections, 1)) {
        for (int i = 0; i < std::max(threads, 1); ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }

    // Either queues the connection for a worker or runs it right here with refusing_connection
    // set, which makes process_and_close_socket send a 503 and close. The second way runs on the
    // accepting thread and so must not block.
    void enqueue(std::function<void()> connection) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Both numbers are read under one lock, so a connection passing from waiting to busy
            // is counted once. With a limit of 100, 60 served and 40 waiting, the next one is
            // refused.
            if (!stopping_ && busy_ + waiting_.size() < max_connections_) {
                waiting_.push_back({std::move(connection), Clock::now()});
                waiting_count_.store(waiting_.size());
                ready_.notify_one();
                return;
            }
        }
        // The connection is still intact here, because it is moved from only in the branch that
        // returns.
        refused_at_.store(Clock::now().time_since_epoch().count());
        refusing_connection = true;
        connection_accepted_at = Clock::now();
        connection();
        refusing_connection = false;
    }

    // The workers are joined without the lock, which they need to finish. They still take the
    // connections left waiting, but each of those gets at most one request, since stopping() is
    // true by then.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            stopping_flag_.store(true);
        }
        ready_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    // Connections wait for a worker, or one was refused in the last second: an idle
    // connection is better given up.
    bool others_waiting() const {
        // Asked again and again by the polling loop of idle connections, so it reads atomics
        // instead of taking mutex_.
        if (waiting_count_.load() > 0) return true;
        const Clock::duration since =
            Clock::now().time_since_epoch() - Clock::duration(refused_at_.load());
        return since < std::chrono::seconds(1);
    }
    bool stopping() const { return stopping_flag_.load(); }

  private:
    // The lock is let go only while a connection is served. busy_ goes up before that, so enqueue
    // finds each connection either in waiting_ or in busy_.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return; // stopping, and every connection taken
            Waiting next = std::move(waiting_.front());
            waiting_.pop_front();
            waiting_count_.store(waiting_.size());
            ++busy_;
            lock.unlock();
            // The value is per thread, so the worker must set it before the connection runs; time
            // spent in the queue then counts as idle time.
            connection_accepted_at = next.accepted_at;
            next.connection();
            lock.lock();
            --busy_;
        }
    }

    struct Waiting {
        std::function<void()> connection;
        Clock::time_point accepted_at;
    };

    const size_t max_connections_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Waiting> waiting_;
    // A copy of waiting_.size(), stored under mutex_ at each change for readers that do not take
    // the lock. stopping_flag_ does the same for stopping_.
    std::atomic<size_t> waiting_count_{0};
    // Starts an hour before the clock's zero, so that a clock that has just begun does not seem to
    // show a refusal in the last second.
    std::atomic<Clock::rep> refused_at_{Clock::duration(-std::chrono::hours(1)).count()};
    size_t busy_ = 0;
    bool stopping_ = false;
    std::atomic<bool> stopping_flag_{false};
    std::vector<std::thread> workers_;
};

// A connection's socket as cpp-httplib reads and writes it, with our deadlines: each read
// waits at most read_timeout for a byte and never past the request's deadline, so that a
// request dripped a byte at a time is cut off.
class ConnectionStream : public httplib::Stream {
  public:
    // The deadline starts as now, so no time is granted for reading until begin_request sets a
    // real one.
    ConnectionStream(int sock, double read_timeout, double write_timeout, size_t request_max)
        : sock_(sock), read_ms_(milliseconds(read_timeout)), write_ms_(milliseconds(write_timeout)),
          request_max_(request_max), deadline_(Clock::now()) {}

    // A new request begins: it must arrive by the deadline, within request_max bytes.
    void begin_request(Clock::time_point deadline) {
        deadline_ = deadline;
        // Bytes still in buffer_ from the last recv stay there. They are counted as they are
        // handed out, so a pipelined request is charged for its own bytes.
        request_read_ = 0;
    }
    bool has_buffered() const { return begin_ < end_; }

    bool is_readable() const override { return has_buffered() || wait(POLLIN, read_wait_ms()); }
    bool is_writable() const override { return wait(POLLOUT, write_ms_); }

    // Hands out buffered bytes first and waits for the socket only when there are none. Small
    // reads go through buffer_, which spares a system call for each; large ones go straight to the
    // caller. The result is -1 on a timeout or at the cap, and 0 when the client has closed.
    ssize_t read(char* ptr, size_t size) override {
        if (request_read_ >= request_max_) {
            // Lets the error handler tell an oversized request from a broken one.
            request_over_cap = true;
            return -1;
        }
        // Cut to what the cap still allows, so request_read_ cannot pass request_max_: with 100
        // bytes left, a read of 4096 becomes one of 100.
        size = std::min(size, request_max_ - request_read_);
        if (!has_buffered()) {
            if (!wait(POLLIN, read_wait_ms())) return -1;
            if (size >= sizeof buffer_) {
                const ssize_t n = recv_some(ptr, size);
                if (n > 0) request_read_ += (size_t)n;
                return n;
            }
            const ssize_t n = recv_some(buffer_, sizeof buffer_);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = (size_t)n;
        }
        const size_t n = std::min(size, end_ - begin_);
        memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        request_read_ += n;
        return (ssize_t)n;
    }

    // May send less than asked; the count returned tells the caller how far it got. MSG_NOSIGNAL
    // turns a write to a closed connection into an error return instead of a SIGPIPE, which would
    // by default end the process.
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait(POLLOUT, write_ms_)) return -1;
        for (;;) {
            const ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    // On failure ip and port stay as they were. This address becomes req.remote_addr, by which the
    // address's rate is counted and which each submission records.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address = {};
        socklen_t length = sizeof address;
        if (getpeername(sock_, (sockaddr*)&address, &length) == 0) name(address, length, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address = {};
        socklen_t length = sizeof address;
        if (getsockname(sock_, (sockaddr*)&address, &length) == 0) name(address, length, ip, port);
    }

    socket_t socket() const override { return sock_; }

  private:
    // The request's deadline moves on by a millisecond for every request_bytes_per_ms bytes
    // received: a large body on a slow line arrives whole, a dripped request does not.
    int read_wait_ms() const {
        // After 320000 bytes, for example, 10000 ms are earned on top of the deadline.
        const auto earned = std::chrono::milliseconds(request_read_ / request_bytes_per_ms);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ + earned - Clock::now())
                .count();
        // Raised to at least 0, because poll takes a negative timeout as waiting without end.
        return (int)std::max<long long>(0, std::min<long long>(left, read_ms_));
    }

    // A hang-up or a socket error also makes poll return 1; the recv or send that follows reports
    // it.
    bool wait(short events, int ms) const {
        pollfd fd = {sock_, events, 0};
        for (;;) {
            const int n = poll(&fd, 1, ms);
            if (n < 0 && errno == EINTR) continue;
            return n > 0;
        }
    }

    ssize_t recv_some(char* ptr, size_t size) {
        for (;;) {
            const ssize_t n = recv(sock_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    static void name(const sockaddr_storage& address, socklen_t length, std::string& ip,
                     int& port) {
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        // Numeric forms only, so no name lookup holds up the request.
        if (getnameinfo((const sockaddr*)&address, length, host, sizeof host, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = atoi(service);
        }
    }

    const int sock_;
    const int read_ms_;
    const int write_ms_;
    const size_t request_max_;
    size_t request_read_ = 0;
    Clock::time_point deadline_;
    // Bytes from begin_ up to end_ have been received but not yet handed out; buffer_ is refilled
    // only when the two meet.
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
};

// cpp-httplib's server with each connection run by our loop: TCP_NODELAY, a deadline for each
// whole request, a connection idle between requests given up after idle_timeout or at once
// when other connections wait for a worker, and a cap on connections.
class BoardHttpServer : public httplib::Server {
  public:
    // cpp-httplib calls new_task_queue when it starts to listen and owns the queue it gets; queue_
    // keeps a plain pointer, so the connection loops can ask about waiting and stopping.
    explicit BoardHttpServer(const ServeSettings& settings) : settings_(settings) {
        new_task_queue = [this] {
            ConnectionQueue* queue =
                new ConnectionQueue(settings_.threads, settings_.max_connections);
            queue_.store(queue);
            return queue;
        };
    }

  private:
    // Runs on a worker, or on the accepting thread for a refused connection, and closes sock on
    // either path.
    bool process_and_close_socket(socket_t sock) override {
        const int one = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (refusing_connection) {
            // The Content-Length must match the body, which is 39 bytes; change both together.
            static const char refusal[] = "HTTP/1.1 503 Service Unavailable\r\n"
                                          "Content-Type: application/json\r\n"
                                          "Content-Length: 39\r\n"
                                          "Connection: close\r\n\r\n"
                                          "{\"error\":\"too many connections: retry\"}";
            // MSG_DONTWAIT keeps a client that does not read from holding up the accepting thread.
            // The closing zero byte of the array is not sent.
            send(sock, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            close(sock);
            return true;
        }
        // A request's headers and chunked framing beside its largest body.
        ConnectionStream stream(sock, settings_.read_timeout, settings_.write_timeout,
                                request_body_max_bytes() + (1u << 20));
        const auto request_time =
            std::chrono::milliseconds(milliseconds(settings_.request_timeout));
        bool served_well = true;
        // The first wait counts from the accept, later ones from the end of the previous answer.
        Clock::time_point idle_since = connection_accepted_at;
        for (int served = 0; served < settings_.keep_alive_requests; ++served) {
            if (!wait_for_request(stream, sock, idle_since)) break;
            // The request's time starts once its first bytes are there, so idle time before it
            // does not count.
            stream.begin_request(Clock::now() + request_time);
            // Both flags belong to the thread and outlive a request and even a connection, so they
            // are cleared before each request.
            close_after_answer = false;
            request_over_cap = false;
            ConnectionQueue* queue = queue_.load();
            // Told to cpp-httplib so that the answer announces the close. With keep_alive_requests
            // at 100, the request with served 99 is the last.
            const bool last = served + 1 == settings_.keep_alive_requests ||
                              (queue != nullptr && queue->stopping());
            bool closed = false;
            served_well = process_request(stream, last, closed, nullptr);
            // After a body left unread or a request cut off at the cap, the bytes that follow
            // would be taken for a new request, so the loop must end.
            if (!served_well || closed || last || close_after_answer || request_over_cap) break;
            idle_since = Clock::now();
        }
        close_gently(sock);
        return served_well;
    }

    // Whether a request begins within the idle timeout, before the server stops, and while no
    // other connection needs this worker.
    bool wait_for_request(const ConnectionStream& stream, int sock, Clock::time_point start) const {
        // A pipelined request may lie in the stream's buffer already, where a poll on the socket
        // would not see it.
        if (stream.has_buffered()) return true;
        const auto idle = std::chrono::milliseconds(milliseconds(settings_.idle_timeout));
        for (;;) {
            pollfd fd = {sock, POLLIN, 0};
            // Waiting in steps of 10 ms lets the loop notice a stop or a waiting connection soon.
            // The socket is asked before the times are compared, so a connection that sat long in
            // the queue with its request already sent is still served.
            const int n = poll(&fd, 1, 10);
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
            const auto waited = Clock::now() - start;
            ConnectionQueue* queue = queue_.load();
            if (waited >= idle || queue == nullptr || queue->stopping()) return false;
            if (queue->others_waiting() &&
                waited >= std::chrono::milliseconds(idle_before_eviction_ms)) {
                return false;
            }
        }
    }

    // Ends the connection so that the answer just sent is not lost to a reset: with bytes of
    // the client's still unread (a body refused unread), the sending side is closed first and
    // what the client still sends read and dropped for a moment.
    static void close_gently(int sock) {
        // poll also reports a client that has closed; in that case the first recv below returns 0
        // and the socket is closed at once.
        pollfd unread = {sock, POLLIN, 0};
        if (poll(&unread, 1, 0) <= 0) {
            close(sock);
            return;
        }
        shutdown(sock, SHUT_WR);
        char sink[4096];
        // The 200 ms and the 1 MiB bound the whole drain and not each read, because the worker
        // serves nobody else meanwhile.
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        size_t dropped = 0;
        while (dropped < (1u << 20)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) break;
            pollfd fd = {sock, POLLIN, 0};
            if (poll(&fd, 1, (int)left) <= 0) break;
            const ssize_t n = recv(sock, sink, sizeof sink, 0);
            if (n <= 0) break;
            dropped += (size_t)n;
        }
        close(sock);
    }

    // A copy of its own: bind writes the chosen port and nothing else into Impl's settings, and
    // this one stays as given.
    const ServeSettings settings_;
    // Null until listening starts, hence the tests before its use.
    std::atomic<ConnectionQueue*> queue_{nullptr};
};

// Whole seconds in UTC with the rest cut off: 1500 gives "1970-01-01T00:00:01Z". gmtime_r fills a
// local tm, since the static one of gmtime would be shared by the workers.
std::string date_text(int64_t ms) {
    const time_t seconds = (time_t)(ms / 1000);
    tm parts = {};
    gmtime_r(&seconds, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Invalid UTF-8 is replaced instead of making dump throw, so a stray byte in stored text does not
// fail the whole answer.
std::string json_text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(json_text(body), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content(error_body(reason), "application/json");
}

// A refusal of the request's own size is 413, any other of its form 400.
int refusal_status(const std::string& reason) {
    // Goes by the parsers' wording: "level: larger than a shared level can be" gives 413, "level:
    // empty" gives 400. Rewording a reason there can therefore change the status.
    return reason.find(" larger than ") != std::string::npos ||
                   reason.find(" longer than ") != std::string::npos
               ? 413
               : 400;
}

// Used by the error handler for answers that have a status but no body yet.
const char* status_reason(int status) {
    switch (status) {
    case 400:
        return "a malformed request";
    case 404:
        return "no such resource";
    case 405:
        return "method not allowed";
    case 413:
        return "the request is too large";
    case 414:
        return "the request's address is too long";
    case 431:
        return "the request's headers are too large";
    case 503:
        return "the service is unavailable: retry";
    default:
        return status >= 500 ? "the service failed" : "refused";
    }
}

// Compares the end of the path, case included, so "a.PNG" goes out as application/octet-stream.
// The dot is part of each suffix, so "a.mjs" does not count as ".js".
const char* content_type_of(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& type : types) {
        const size_t n = strlen(type.first);
        if (path.size() >= n && path.compare(path.size() - n, n, type.first) == 0)
            return type.second;
    }
    return "application/octet-stream";
}

} // namespace

// Bounds more than the run route: it is also the default cap in before and cpp-httplib's payload
// limit, and the stream's cap is this plus 1 MiB.
size_t request_body_max_bytes() {
    return RUN_REPLAY_MAX_BYTES + RUN_REPLAY_MAX_FRAMES * 2 + 64 * 1024;
}

// Boards' answers kept for a moment: a board read by many at once is read from the store once
// for all of them. At most max_entries answers, dropped whole when full.
class BoardCache {
  public:
    // Zero or less switches the cache off through on(), which get_board asks before find and
    // before keep.
    explicit BoardCache(double seconds) : life_(std::chrono::duration<double>(seconds)) {}
    bool on() const { return life_.count() > 0.0; }
    // Returns a copy made under the lock, so a later clear cannot pull the text away. An answer
    // past its time stays in the map until keep replaces it or drops everything.
    std::optional<std::string> find(const std::string& query) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = answers_.find(query);
        if (found == answers_.end() || std::chrono::steady_clock::now() >= found->second.until) {
            return std::nullopt;
        }
        return found->second.text;
    }
    // Nothing here removes an answer when its board changes, so a page may lag behind the store by
    // up to life_.
    void keep(const std::string& query, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answers_.size() >= max_entries) answers_.clear();
        answers_[query] = {
            text, std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(life_)};
    }

  private:
    static constexpr size_t max_entries = 4096;
    struct Answer {
        std::string text;
        std::chrono::steady_clock::time_point until;
    };
    const std::chrono::duration<double> life_;
    std::mutex mutex_;
    std::unordered_map<std::string, Answer> answers_;
};

// Handlers run on several workers at once. What they change in here are the buckets and the cache,
// which lock for themselves; settings.port and site_root are written in bind, before serving
// starts. Calls to the store are made without a lock, so the store must take them from several
// threads.
struct BoardServer::Impl {
    // Borrowed and not deleted here, so it must outlive the server.
    Store* store;
    ServeSettings settings;
    BoardHttpServer http;
    TokenBuckets by_address;
    TokenBuckets by_key;
    BoardCache boards;
    std::string site_root; // the site folder's real path, "" for none

    Impl(Store* s, const ServeSettings& given)
        : store(s), settings(given), http(given), by_address(given.address_per_minute),
          by_key(given.key_per_minute), boards(given.board_cache) {}

    // Compares the whole text exactly, so scheme, host and port must be spelled as in the
    // settings.
    bool origin_allowed(const std::string& origin) const {
        return std::find(settings.origins.begin(), settings.origins.end(), origin) !=
               settings.origins.end();
    }

    // Called only after a signature has been verified, so a request that merely names a key does
    // not use up that key's tokens. On false the 429 is already in res and the handler just
    // returns.
    bool key_may_go_on(const std::string& key, httplib::Response& res) {
        double retry = 0.0;
        if (by_key.take(key, &retry)) return true;
        // Rounded up to whole seconds: with 0.25 tokens left at half a token a second, 1.5 s are
        // missing and the header says 2.
        res.set_header("Retry-After", std::to_string((long)retry + 1));
        refuse(res, 429, "too many requests from this key: retry in a while");
        return false;
    }

    // Before any route and before a body is read: preflights, the origins that may POST, the
    // address's rate and the body's size for its route.
    httplib::Server::HandlerResponse before(const httplib::Request& req, httplib::Response& res) {
        const std::string origin = req.get_header_value("Origin");
        // A preflight is answered here in full, so it draws no token and reaches no route.
        if (req.method == "OPTIONS") {
            res.status = 204;
            const std::string method = req.get_header_value("Access-Control-Request-Method");
            if (method == "POST") {
                if (!origin_allowed(origin)) {
                    refuse(res, 403, "origin not allowed to post: " + origin);
                    return httplib::Server::HandlerResponse::Handled;
                }
                res.set_header("Access-Control-Allow-Origin", origin);
                // The answer depends on the Origin header, so a shared cache must not give it to
                // another origin.
                res.set_header("Vary", "Origin");
                res.set_header("Access-Control-Allow-Methods", "POST");
            } else {
                res.set_header("Access-Control-Allow-Origin", "*");
                res.set_header("Access-Control-Allow-Methods", "GET, HEAD");
            }
            res.set_header("Access-Control-Allow-Headers", "Content-Type");
            res.set_header("Access-Control-Max-Age", "600");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The tests below hold for POST alone; other methods go on to the routes without drawing a
        // token.
        if (req.method != "POST") return httplib::Server::HandlerResponse::Unhandled;
        // Whatever is refused here leaves the body unread.
        if (!origin.empty() && !origin_allowed(origin)) {
            close_after_answer = true;
            refuse(res, 403, "origin not allowed to post: " + origin);
            return httplib::Server::HandlerResponse::Handled;
        }
        // A POST without an Origin header, as clients other than browsers send it, gets this far
        // too. The token is drawn before the size is tested, so oversized requests count against
        // the address.
        double retry = 0.0;
        if (!by_address.take(req.remote_addr, &retry)) {
            close_after_answer = true;
            res.set_header("Retry-After", std::to_string((long)retry + 1));
            refuse(res, 429, "too many requests from this address: retry in a while");
            return httplib::Server::HandlerResponse::Handled;
        }
        size_t cap = request_body_max_bytes();
        if (req.path == "/v1/levels") cap = level_body_max_bytes;
        if (req.path == "/v1/names") cap = name_body_max_bytes;
        // More than 12 digits are refused without a conversion. A chunked body has no
        // Content-Length and passes here; the byte count in ConnectionStream still bounds it.
        const std::string length = req.get_header_value("Content-Length");
        if (!length.empty() &&
            (length.size() > 12 || strtoull(length.c_str(), nullptr, 10) > cap)) {
            close_after_answer = true;
            refuse(res, 413, "the body is larger than " + std::to_string(cap) + " bytes");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // After the route: GETs may be read by any page, POSTs by the pages of the origins named.
    void after(const httplib::Request& req, httplib::Response& res) {
        // The header tells the client, while the loop in process_and_close_socket acts on the same
        // flag.
        if (close_after_answer) res.set_header("Connection", "close");
        if (req.method == "GET" || req.method == "HEAD") {
            res.set_header("Access-Control-Allow-Origin", "*");
        } else if (req.method == "POST") {
            // An allowed origin gets the header on refusals too, so its page can read the reason.
            const std::string origin = req.get_header_value("Origin");
            if (!origin.empty() && origin_allowed(origin)) {
                res.set_header("Access-Control-Allow-Origin", origin);
                res.set_header("Vary", "Origin");
            }
        }
    }

    // The order matters: first the form, then the signature, then the key's rate, and only then is
    // the replay parsed. The claimed time is passed on to the store and not checked here, which is
    // why an accepted run is answered 202 as pending.
    void post_run(const httplib::Request& req, httplib::Response& res) {
        RunRequest run;
        std::string error;
        if (!run_request_parse(req.body, &run, &error)) {
            refuse(res, refusal_status(error), error);
            return;
        }
        // The id is the hash of the replay's bytes, so the same replay sent twice has the same id.
        // It must be taken before run.replay is moved from below.
        const std::string id = blake2b_256_hex(run.replay.data(), run.replay.size());
        // The signed message holds the id, board, time and nonce, so changing one of them makes
        // the signature fail.
        if (!signature_verifies(run.key, run_message(id, run.board_text, run.time_bits, run.nonce),
                                run.signature)) {
            refuse(res, 403, "the signature is not this key's over this run");
            return;
        }
        if (!key_may_go_on(run.key, res)) return;
        RunReplay replay;
        if (!run_replay_parse(run.replay.data(), run.replay.size(), &replay, &error)) {
            refuse(res, 422, "replay: " + error);
            return;
        }
        // The board named in the request is compared with what the replay itself says, so a run
        // cannot be filed under another level or other rules.
        if (run_level_hash_hex(replay.level) != run.board.level) {
            refuse(res, 422, "the run replay plays another level than the board's");
            return;
        }
        if (replay.rules != run.board.rules) {
            refuse(res, 422,
                   "the run replay was played by rules " + std::to_string(replay.rules) +
                       ", the board's are " + std::to_string(run.board.rules));
            return;
        }
        Submission submission;
        submission.id = id;
        submission.key = run.key;
        submission.board = run.board;
        submission.time_bits = run.time_bits;
        submission.nonce = run.nonce;
        submission.signature = run.signature;
        submission.replay = std::move(run.replay);
        submission.address = req.remote_addr;
        // Both refusals are 409 and differ in the reason: duplicate is about the replay,
        // nonce_used about the signed request.
        switch (store->submit(submission)) {
        case SubmitOutcome::accepted:
            answer(res, 202, {{"id", id}, {"status", "pending"}});
            return;
        case SubmitOutcome::duplicate:
            refuse(res, 409, "this run is held already: its id is " + id);
            return;
        case SubmitOutcome::nonce_used:
            refuse(res, 409, "this key has used this nonce already: a signed request counts once");
            return;
        }
    }

    void get_run(const httplib::Request& req, httplib::Response& res) {
        // The route's group takes any text without a slash, so id_parse must check it before the
        // store is asked.
        const std::string id = req.matches[1];
        std::string error;
        if (!id_parse(id, "run", &error)) {
            refuse(res, 400, error);
            return;
        }
        const std::optional<RunStatus> run = store->run(id);
        if (!run) {
            refuse(res, 404, "no run of that id");
            return;
        }
        // The name is looked up by key at the time of reading, so after a renaming older runs show
        // the new name; a key without one gives "".
        json body = {{"id", run->id},
                     {"status", run_state_name(run->state)},
                     {"reason", run->reason},
                     {"board", board_key_text(run->board)},
                     {"time", time_bits_hex(run->time_bits)},
                     {"time_ms", time_ms_of_bits(run->time_bits)},
                     {"key", run->key},
                     {"fingerprint", key_fingerprint(run->key)},
                     {"name", store->name(run->key).value_or("")},
                     {"submitted", date_text(run->submitted_at)}};
        // Until the run is decided there is no such moment to show, so the field is left out.
        if (run->state != RunState::pending) body["date"] = date_text(run->decided_at);
        answer(res, 200, body);
    }

    // Serves both the replay and the ghost route; the flag chooses the store's call and how a miss
    // is explained.
    void get_run_file(const httplib::Request& req, httplib::Response& res, bool ghost) {
        const std::string id = req.matches[1];
        std::string error;
        if (!id_parse(id, "run", &error)) {
            refuse(res, 400, error);
            return;
        }
        const std::optional<std::string> text = ghost ? store->ghost(id) : store->replay(id);
        if (!text) {
            refuse(res, 404,
                   ghost ? "no ghost of that id: only a verified run has one"
                         : "no run of that id");
            return;
        }
        res.status = 200;
        res.set_content(*text, "text/plain; charset=utf-8");
    }

    void get_board(const httplib::Request& req, httplib::Response& res) {
        // Keeps a parameter not given apart from one given empty: the first becomes a null pointer
        // and so the default, the second reaches the parser and is refused.
        auto param = [&](const char* name) -> std::optional<std::string> {
            if (!req.has_param(name)) return std::nullopt;
            return req.get_param_value(name);
        };
        const std::optional<std::string> from = param("from"), count = param("count"),
                                         around = param("around");
        BoardQuery query;
        std::string error;
        if (!board_query_parse(req.matches[1], req.matches[2], from ? &*from : nullptr,
                               count ? &*count : nullptr, around ? &*around : nullptr, &query,
                               &error)) {
            refuse(res, 400, error);
            return;
        }
        // The query as parsed, so that spellings of one read share its answer.
        const std::string cached = board_key_text(query.board) + "?" + std::to_string(query.from) +
                                   "," + std::to_string(query.count) + "," + query.around;
        // A request without parameters and one with "from=0&count=10" both look up a text ending
        // in "?0,10,". A hit is answered without asking the store.
        if (boards.on()) {
            if (std::optional<std::string> text = boards.find(cached)) {
                res.status = 200;
                res.set_content(*text, "application/json");
                return;
            }
        }
        // With around given, from has no effect on the page.
        const BoardPage page = query.around.empty()
                                   ? store->top(query.board, query.from, query.count)
                                   : store->around(query.board, query.around, query.count);
        json entries = json::array();
        for (const Entry& entry : page.entries) {
            entries.push_back({{"rank", entry.rank},
                               {"name", entry.name},
                               {"fingerprint", key_fingerprint(entry.key)},
                               {"key", entry.key},
                               {"time", time_bits_hex(entry.time_bits)},
                               {"time_ms", time_ms_of_bits(entry.time_bits)},
                               {"date", date_text(entry.verified_at)},
                               {"run", entry.run}});
        }
        answer(res, 200,
               {{"board", board_key_text(query.board)},
                {"total", page.total},
                {"entries", std::move(entries)}});
        // Keeps the body just made, so a hit sends the same bytes. Refusals have returned earlier
        // and are not kept.
        if (boards.on()) boards.keep(cached, res.body);
    }

    void post_level(const httplib::Request& req, httplib::Response& res) {
        LevelUpload upload;
        std::string error;
        if (!level_upload_parse(req.body, &upload, &error)) {
            refuse(res, refusal_status(error), error);
            return;
        }
        // Only the first finding comes back, so a level with several faults reports them one
        // upload at a time.
        const std::string finding = level_check(upload.level, upload.meta);
        if (!finding.empty()) {
            refuse(res, 422, finding);
            return;
        }
        uint8_t hash[32];
        // Level and metadata are hashed together, so the same level with other metadata is a
        // separate entry. This must come before both strings are moved from.
        run_level_hash(upload.level.data(), upload.level.size(), upload.meta.data(),
                       upload.meta.size(), hash);
        Level level;
        level.hash = run_level_hash_hex(hash);
        level.level = std::move(upload.level);
        level.meta = std::move(upload.meta);
        // True for a level not held before, answered 201; a repeated upload succeeds too, with 200
        // and the same hash.
        const bool fresh = store->put_level(level);
        answer(res, fresh ? 201 : 200, {{"hash", level.hash}});
    }

    void get_level(const httplib::Request& req, httplib::Response& res) {
        const std::string hash = req.matches[1];
        std::string error;
        if (!id_parse(hash, "level", &error)) {
            refuse(res, 400, error);
            return;
        }
        const std::optional<Level> level = store->level(hash);
        if (!level) {
            refuse(res, 404, "no shared level of that hash");
            return;
        }
        // The level's bytes go out in base64 because a JSON string must be valid text. The
        // metadata was held to printable ASCII at upload and goes as it is.
        answer(
            res, 200,
            {{"hash", level->hash}, {"level", base64_encode(level->level)}, {"meta", level->meta}});
    }

    void post_name(const httplib::Request& req, httplib::Response& res) {
        NameRequest request;
        std::string error;
        if (!name_request_parse(req.body, &request, &error)) {
            refuse(res, refusal_status(error), error);
            return;
        }
        // The same order as in post_run: the key's rate is charged only once the signature holds.
        if (!signature_verifies(request.key, name_message(request.name, request.nonce),
                                request.signature)) {
            refuse(res, 403, "the signature is not this key's over this name");
            return;
        }
        if (!key_may_go_on(request.key, res)) return;
        if (!store->set_name(request.key, request.name, request.nonce)) {
            refuse(res, 409, "this key has used this nonce already: a signed request counts once");
            return;
        }
        answer(res, 200,
               {{"key", request.key},
                {"name", request.name},
                {"fingerprint", key_fingerprint(request.key)}});
    }

    // The web page's files, below the site folder only: no part of the path may be "..", "."
    // or hidden, and the file found (links followed) must lie inside the folder.
    void get_site_file(const httplib::Request& req, httplib::Response& res) {
        // The catch-all route also receives unknown /v1/ paths, which must end in a 404 and not in
        // a search for a file.
        std::string path = req.path;
        if (path.rfind("/v1/", 0) == 0 || site_root.empty()) {
            refuse(res, 404, "no such resource");
            return;
        }
        // A zero byte would end the path early in c_str(), so realpath would look up a shorter
        // path than the one tested here.
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
            path.find('\\') != std::string::npos) {
            refuse(res, 400, "a malformed path");
            return;
        }
        // Goes through the path part by part: "/a/../b" gives "a" and then "..", which is refused
        // with 403. Empty parts, as in "//" or after a final slash, pass.
        for (size_t at = 1; at <= path.size();) {
            size_t end = path.find('/', at);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(at, end - at);
            if (!part.empty() && part[0] == '.') {
                refuse(res, part == ".." ? 403 : 404,
                       part == ".." ? "a path may not climb out of the site" : "no such file");
                return;
            }
            at = end + 1;
        }
        if (path.back() == '/') path += "index.html";
        char real[PATH_MAX];
        struct stat info = {};
        // site_root is a resolved path too, so a prefix test is enough; the added slash keeps
        // "/srv/site2" from passing for "/srv/site". A folder asked for without its final slash is
        // no regular file and gives 404.
        if (realpath((site_root + path).c_str(), real) == nullptr ||
            std::string(real).rfind(site_root + "/", 0) != 0 || stat(real, &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            refuse(res, 404, "no such file");
            return;
        }
        std::ifstream file(real, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        // The file stream is tested and not bytes: inserting an empty file sets the fail bit on
        // bytes, yet an empty file is still answered 200.
        if (!file) {
            refuse(res, 404, "no such file");
            return;
        }
        res.status = 200;
        // A browser may keep the file but must ask again before using it.
        res.set_header("Cache-Control", "no-cache");
        res.set_content(bytes.str(), content_type_of(path));
    }

    // A route's handler, with the store's failures answered 503 and any other 500.
    httplib::Server::Handler guarded(void (Impl::*handler)(const httplib::Request&,
                                                           httplib::Response&)) {
        // The closure holds this, so Impl must stay where it is while http can call it. After a
        // throw, refuse overwrites the status and body the handler may have set.
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            try {
                (this->*handler)(req, res);
            } catch (const StoreError& e) {
                refuse(res, 503, std::string("the store failed: ") + e.what());
            } catch (const std::exception&) {
                refuse(res, 500, "the service failed on this request");
            }
        };
    }

    void routes() {
        using httplib::Request;
        using httplib::Response;
        http.set_pre_routing_handler(
            [this](const Request& req, Response& res) { return before(req, res); });
        http.set_post_routing_handler(
            [this](const Request& req, Response& res) { after(req, res); });
        http.set_error_handler(
            httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
                // To cpp-httplib the stream's -1 looks like a broken request, so its status is
                // replaced, and the body is cleared so that the block below fills it in.
                if (request_over_cap) {
                    res.status = 413;
                    res.body.clear();
                }
                // Refusals made with refuse already have a body and pass through unchanged.
                if (res.body.empty()) {
                    // cpp-httplib's own refusals (a malformed request, a body too large) come
                    // with the body unread.
                    if (res.status == 400 || res.status == 413 || res.status == 414 ||
                        res.status == 431) {
                        close_after_answer = true;
                    }
                    res.set_content(error_body(status_reason(res.status)), "application/json");
                }
                return httplib::Server::HandlerResponse::Handled;
            }));
        http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
            refuse(res, 500, "the service failed on this request");
        });
        http.Post("/v1/runs", guarded(&Impl::post_run));
        // The group takes empty and malformed ids too, so they get a 400 with a reason from
        // id_parse. It stops at a slash, which leaves "/replay" and "/ghost" to the next routes.
        http.Get("/v1/runs/([^/]*)", guarded(&Impl::get_run));
        http.Get("/v1/runs/([^/]*)/replay",
                 [this](const Request& req, Response& res) { guarded_file(req, res, false); });
        http.Get("/v1/runs/([^/]*)/ghost",
                 [this](const Request& req, Response& res) { guarded_file(req, res, true); });
        http.Get("/v1/boards/([^/]*)/([^/]*)", guarded(&Impl::get_board));
        http.Post("/v1/levels", guarded(&Impl::post_level));
        http.Get("/v1/levels/([^/]*)", guarded(&Impl::get_level));
        http.Post("/v1/names", guarded(&Impl::post_name));
        // Patterns are tried in the order they were added, so this one must stay last among the
        // GET routes.
        http.Get(".*", guarded(&Impl::get_site_file));
        http.set_payload_max_length(request_body_max_bytes());
        http.set_keep_alive_max_count((size_t)std::max(settings.keep_alive_requests, 1));
        // The setting is cut to whole seconds here, so 0.5 would become 0 without the lower bound.
        http.set_keep_alive_timeout((time_t)std::max(1.0, settings.idle_timeout));
        http.set_read_timeout(std::chrono::milliseconds(milliseconds(settings.read_timeout)));
        http.set_write_timeout(std::chrono::milliseconds(milliseconds(settings.write_timeout)));
        http.set_tcp_nodelay(true);
    }

    // guarded takes handlers of two arguments and get_run_file needs a third, so the same catch
    // blocks stand here again; change both together.
    void guarded_file(const httplib::Request& req, httplib::Response& res, bool ghost) {
        try {
            get_run_file(req, res, ghost);
        } catch (const StoreError& e) {
            refuse(res, 503, std::string("the store failed: ") + e.what());
        } catch (const std::exception&) {
            refuse(res, 500, "the service failed on this request");
        }
    }
};

BoardServer::BoardServer(Store* store, const ServeSettings& settings)
    : impl_(new Impl(store, settings)) {
    // Set up in the constructor, so the server does not listen without its routes.
    impl_->routes();
}

BoardServer::~BoardServer() = default;

// Must return true before run is called. The site folder is checked first, so a wrong one leaves
// no port taken.
bool BoardServer::bind(std::string* error) {
    if (!impl_->settings.site.empty()) {
        char real[PATH_MAX];
        struct stat info = {};
        if (realpath(impl_->settings.site.c_str(), real) == nullptr || stat(real, &info) != 0 ||
            !S_ISDIR(info.st_mode)) {
            *error = "--site " + impl_->settings.site + ": not a folder";
            return false;
        }
        // The resolved form is kept, because get_site_file compares resolved paths with it.
        impl_->site_root = real;
        // With "/" the prefix tested in get_site_file would be "//", which no resolved path begins
        // with.
        if (impl_->site_root == "/") {
            *error = "--site /: the whole file system is no site";
            return false;
        }
    }
    const ServeSettings& s = impl_->settings;
    if (s.port == 0) {
        const int port = impl_->http.bind_to_any_port(s.host);
        if (port <= 0) {
            *error = "cannot listen on " + s.host + ": " + strerror(errno);
            return false;
        }
        // Port 0 lets the system choose a free port; the choice is written back so that port()
        // reports it.
        impl_->settings.port = port;
        return true;
    }
    if (!impl_->http.bind_to_port(s.host, s.port)) {
        *error =
            "cannot listen on " + s.host + ":" + std::to_string(s.port) + ": " + strerror(errno);
        return false;
    }
    return true;
}

int BoardServer::port() const {
    return impl_->settings.port;
}

// Blocks the calling thread until stop is called from elsewhere, and returns once the queue's
// shutdown has joined the workers.
void BoardServer::run() {
    impl_->http.listen_after_bind();
}

// Meant to be called from another thread while run blocks. Once the queue is shut down, idle
// connections notice within about 10 ms, and a request being served is finished first.
void BoardServer::stop() {
    impl_->http.stop();
}

} // namespace board
