// The player's options, the starting state, the replay of the run so far and the title.
#include "platform/system.h"

#include <errno.h>

#include <mutex>
#include <string>

#include "backend.h"
#include "host_options.h"
#include "platform/host.h"
#include "replay_host.h"

static std::mutex system_mutex;
static std::string system_title;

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

void system_set_title(const char* title) {
    host_start();
    {
        const std::lock_guard<std::mutex> lock(system_mutex);
        system_title = title != nullptr ? title : "";
    }
    backend_set_title(title != nullptr ? title : "");
}

std::string host_title(void) {
    const std::lock_guard<std::mutex> lock(system_mutex);
    return system_title;
}
