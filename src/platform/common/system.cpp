// The player's options, the starting state, the replay of the run so far and the title.
#include "platform/system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/common/backend.h"
#include "platform/common/host_options.h"
#include "platform/common/io_host.h"
#include "platform/common/replay_host.h"
#include "platform/host.h"

#ifdef ZELTO_XXHASH_INLINE
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

// How long another copy of the game may hold the save's lock before the save gives up waiting:
// a save is a few small files, written in well under a second.
#define SYSTEM_LOCK_WAIT_NS 10000000000LL
#define SYSTEM_LOCK_STEP_NS 2000000L

static std::mutex system_mutex;
static std::string system_title;
static int system_lock_fd = -1; // the lock file while the save's lock is held
static char system_key[33];     // system_level_key's last answer

int system_option(SystemOption option) {
    host_start();
    const HostOptions* options = host_options_get();
    switch (option) {
    case SYSTEM_OPTION_EXTRAS:
        return options->extras ? 1 : 0;
    case SYSTEM_OPTION_GHOST:
        return options->ghost ? 1 : 0;
    case SYSTEM_OPTION_SAVE:
        return options->save ? 1 : 0;
    case _SYSTEM_OPTION_COUNT_:
        break;
    }
    return 0;
}

const char* system_start_value(const char* key, const char* found) {
    host_start();
    return replay_start_value(key != nullptr ? key : "", found);
}

int system_save_replay(const char* path) {
    host_start();
    if (path == nullptr) {
        return -EINVAL;
    }
    return replay_save_session(path);
}

static int (*system_run_saver)(const char* path) = nullptr;

void host_run_saver_set(int (*saver)(const char* path)) {
    system_run_saver = saver;
}

int system_save_run(const char* path) {
    host_start();
    if (path == nullptr) {
        return -EINVAL;
    }
    return system_run_saver != nullptr ? system_run_saver(path) : -ENODEV;
}

void system_set_title(const char* title) {
    host_start();
    {
        const std::lock_guard<std::mutex> lock(system_mutex);
        // Room for any title the game gives, taken once: a longer title in a frame of play (a
        // new best's) takes no memory then.
        if (system_title.capacity() < 256) {
            system_title.reserve(256);
        }
        system_title = title != nullptr ? title : "";
    }
    backend_set_title(title != nullptr ? title : "");
}

std::string host_title(void) {
    const std::lock_guard<std::mutex> lock(system_mutex);
    return system_title;
}

int system_save_lock(const char* folder) {
    host_start();
    std::string host_folder;
    if (folder == nullptr || !io_host_path(folder, &host_folder)) {
        return -ENOENT;
    }
    struct stat info = {};
    if (stat(host_folder.c_str(), &info) != 0) {
        return -errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return -ENOTDIR;
    }
#if defined(__EMSCRIPTEN__)
    // One page at a time on the page's own files: its storage keeps tabs apart itself.
    return 0;
#else
    if (system_lock_fd >= 0) {
        return -EDEADLK;
    }
    const std::string path = host_folder + "/zelto.lock";
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -errno;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -EISDIR;
    }
    for (long long waited = 0;; waited += SYSTEM_LOCK_STEP_NS) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            system_lock_fd = fd;
            return 0;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK || waited >= SYSTEM_LOCK_WAIT_NS) {
            close(fd);
            return error == EWOULDBLOCK ? -EAGAIN : -error;
        }
        const struct timespec step = {0, SYSTEM_LOCK_STEP_NS};
        nanosleep(&step, nullptr);
    }
#endif
}

void system_save_unlock(void) {
    if (system_lock_fd >= 0) {
        // Closing the file lets the lock go.
        close(system_lock_fd);
        system_lock_fd = -1;
    }
}

const char* system_level_key(const char* path) {
    host_start();
    const std::shared_ptr<const std::vector<unsigned char>> served = io_served_file(path);
    if (served == nullptr) {
        system_key[0] = '\0';
        return system_key;
    }
    const XXH128_hash_t hash = XXH3_128bits(served->data(), served->size());
    snprintf(system_key, sizeof system_key, "%016llx%016llx", (unsigned long long)hash.high64,
             (unsigned long long)hash.low64);
    return system_key;
}
