#include "entry/map_play.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "level/level.h"
#include "level/level_clock.h"
#include "level/level_meta.h"
#include "platform/host.h"
#include "states/level_state.h"
#include "tools/level/map_build.h"

// The map is played as level 1: the game reads its bytes from level 1's path.
#define MAP_PLAY_LEVEL ((LevelID)0)
// A save is often more than one write (a temporary renamed into place, or a truncation and a
// write): the map is read once the file has been quiet this long.
#define MAP_PLAY_QUIET_NS 50000000LL
// The errors shown in the window's title are cut to this many characters.
#define MAP_PLAY_TITLE_CHARS 160

typedef struct MapPlay_st {
    std::string path; // as given
    std::string name; // the file's name, for messages and the title
    std::optional<LevelFilePoint> at;
    int watch_fd; // inotify on the map's folder (and its link's target's); -1 when none was had
    // The names whose change is a change of the map: the map's own in its folder and, when it
    // is a symbolic link, each file the link leads to in that file's folder, by watch.
    std::vector<std::pair<int, std::string>> watched;
    bool entered;                 // the level has been entered once
    bool pending;                 // the file changed and has not been read since
    int64_t changed_ns;           // only meaningful while pending: the last change seen
    std::vector<uint8_t> playing; // the level file being played
    std::string playing_meta;     // and its metadata, from the map's properties
} MapPlay;

// The map's level file, and its metadata beside it (the extras show its name, hint and par, never
// those of the disc's level 1).
static void map_play_serve(const std::vector<uint8_t>& level, const std::string& meta) {
    char meta_path[160] = {};
    level_meta_path_of(all_leveles[MAP_PLAY_LEVEL].path, meta_path, sizeof meta_path);
    host_file_serve(meta_path, meta.data(), meta.size());
    host_file_serve(all_leveles[MAP_PLAY_LEVEL].path, level.data(), level.size());
}

static int64_t map_play_now_ns(void) {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

[[noreturn]] static void map_play_refuse(const char* format, const std::string& what) {
    fprintf(stderr, "%s: ", program_invocation_short_name);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // format is one of this file's own messages, with one %s for what.
    fprintf(stderr, format, what.c_str());
#pragma GCC diagnostic pop
    fputc('\n', stderr);
    exit(2);
}

// "program: map: news" on standard output, at once (a Tiled command shows it as it comes);
// errors go to standard error.
static void map_play_say(const std::string& path, const std::string& news) {
    printf("%s: %s: %s\n", program_invocation_short_name, path.c_str(), news.c_str());
    fflush(stdout);
}

static void map_play_print(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        fprintf(stderr, "%s\n", message.c_str());
    }
}

static void map_play_title(const MapPlay* play, const std::vector<std::string>& errors) {
    std::string title = play->name;
    if (!errors.empty()) {
        // The first error without the file's name, which the title has already.
        std::string first = errors[0];
        if (first.rfind(play->path + ": ", 0) == 0) {
            first = first.substr(play->path.size() + 2);
        }
        title += ": " + first;
        if (errors.size() > 1) {
            title += " (and " + std::to_string(errors.size() - 1) + " more)";
        }
        title += "; the last good map plays on";
        if (title.size() > MAP_PLAY_TITLE_CHARS) {
            title = title.substr(0, MAP_PLAY_TITLE_CHARS - 3) + "...";
        }
    }
    host_window_subtitle(title.c_str());
}

static std::string map_play_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

static std::string map_play_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Watches the folder of each name on the way from the map's path to its file: the path itself
// and, when it is a symbolic link (a map kept in another folder), what it leads to, link by
// link. The folders are watched rather than the files: editors save by renaming a new file
// over the old one, which would end a watch on the file itself. Names already watched stay.
// False when not even the map's own folder can be watched.
static bool map_play_watch_names(MapPlay* play) {
    std::string at = play->path;
    // As many links as the system follows in one path.
    for (int hop = 0; hop < 40; ++hop) {
        const int wd = inotify_add_watch(play->watch_fd, map_play_folder_of(at).c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO);
        if (wd < 0) {
            return hop > 0;
        }
        const std::pair<int, std::string> name = {wd, map_play_name_of(at)};
        if (std::find(play->watched.begin(), play->watched.end(), name) == play->watched.end()) {
            play->watched.push_back(name);
        }
        char target[PATH_MAX] = {};
        const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            break; // the file itself, or nothing there now
        }
        const std::string next(target, (size_t)length);
        at = next[0] == '/' ? next : map_play_folder_of(at) + "/" + next;
    }
    return true;
}

static int map_play_watch(MapPlay* play) {
    play->watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (play->watch_fd < 0) {
        return -1;
    }
    if (!map_play_watch_names(play)) {
        const int saved = errno;
        close(play->watch_fd);
        play->watch_fd = -1;
        errno = saved;
    }
    return play->watch_fd;
}

// True when a write to the map's file (or to the file its link leads to) was finished, or a
// file was renamed to one of their names.
static bool map_play_changed(MapPlay* play) {
    bool changed = false;
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = read(play->watch_fd, events, sizeof events);
        if (got <= 0) {
            break; // EAGAIN: nothing more for now
        }
        for (ssize_t at = 0; at < got;) {
            const struct inotify_event* event = (const struct inotify_event*)(events + at);
            if (event->len > 0) {
                for (const std::pair<int, std::string>& name : play->watched) {
                    changed = changed || (name.first == event->wd && name.second == event->name);
                }
            }
            at += (ssize_t)sizeof(struct inotify_event) + (ssize_t)event->len;
        }
    }
    if (changed) {
        map_play_watch_names(play); // a link may lead somewhere else now
    }
    return changed;
}

MapPlay* map_play_open(void) {
    const char* map = getenv("ZELTO_MAP");
    if (map == nullptr || map[0] == '\0') {
        return nullptr;
    }
    for (const char* other : {"ZELTO_REPLAY", "ZELTO_RECORD"}) {
        const char* value = getenv(other);
        if (value != nullptr && value[0] != '\0') {
            // A replay holds the disc's levels, and a map played from its file is none of them.
            map_play_refuse("ZELTO_MAP cannot be combined with %s", other);
        }
    }
    MapPlay* play = new MapPlay{map, map, std::nullopt, -1, {}, false, false, 0, {}, {}};
    const size_t slash = play->path.rfind('/');
    if (slash != std::string::npos) {
        play->name = play->path.substr(slash + 1);
    }
    if (const char* at = getenv("ZELTO_MAP_AT"); at != nullptr && at[0] != '\0') {
        LevelFilePoint point;
        if (!map_build_parse_point(at, &point)) {
            map_play_refuse("ZELTO_MAP_AT must be X,Y, two numbers of the map's pixels, got '%s'",
                            at);
        }
        play->at = point;
    }
    MapBuild build;
    if (!map_build(play->path, play->at, true, &build)) {
        map_play_print(build.messages);
        map_play_refuse("ZELTO_MAP: %s does not play; nothing was started", play->path);
    }
    play->playing = build.level_file;
    play->playing_meta = build.meta_text;
    map_play_serve(play->playing, play->playing_meta);
    map_play_watch(play);
    if (play->watch_fd < 0) {
        fprintf(stderr, "%s: %s: cannot watch its folder (%s); it is not reloaded when saved\n",
                program_invocation_short_name, play->path.c_str(), strerror(errno));
    } else {
        map_play_say(play->path, "playing; it is loaded again whenever it is saved");
    }
    map_play_title(play, {});
    return play;
}

// Loads the level as the menu would, with no target time: a new map has no record yet.
static void map_play_enter(GameState* game_state) {
    level_state_load_level(game_state, MAP_PLAY_LEVEL, -1.0f);
    game_state->store_time = 0;
    game_state->state_id = GAME_STATE_LEVEL;
}

static void map_play_reload(MapPlay* play, GameState* game_state) {
    MapBuild build;
    if (!map_build(play->path, play->at, true, &build)) {
        map_play_print(build.messages);
        fprintf(stderr, "%s: %s: not loaded again; the last good map plays on\n",
                program_invocation_short_name, play->path.c_str());
        map_play_title(play, build.messages);
        return;
    }
    map_play_serve(build.level_file, build.meta_text);
    map_play_enter(game_state);
    if (game_state->level_failed) {
        // The game refused what the compiler wrote: the last good map is served again.
        map_play_serve(play->playing, play->playing_meta);
        map_play_enter(game_state);
        fprintf(stderr, "%s: %s: the game refused the compiled level; the last good map plays on\n",
                program_invocation_short_name, play->path.c_str());
        map_play_title(play, {play->path + ": the game refused the compiled level"});
        return;
    }
    play->playing = build.level_file;
    play->playing_meta = build.meta_text;
    map_play_say(play->path, "loaded again after frame " + std::to_string(host_frame_number()));
    map_play_title(play, {});
}

void map_play_after_frame(MapPlay* play, GameState* game_state) {
    if (game_state->state_id == GAME_STATE_MENU) {
        if (!play->entered || game_state->level_failed) {
            // After the loading frame: straight into the map's level. (A level the game refused
            // goes back to the menu; that can only be the first load.)
            if (play->entered) {
                fprintf(stderr, "%s: %s: the game refused the compiled level\n",
                        program_invocation_short_name, play->path.c_str());
                fflush(nullptr);
                _exit(2);
            }
            play->entered = true;
            map_play_enter(game_state);
        } else {
            // A finished run, or the menu asked for from the pause: the map begins again, with
            // the clock's target (the best run so far) kept.
            if (game_state->store_time) {
                const LevelClockFormatted t =
                    level_clock_format(game_state->level->level_clock.current_time);
                char time[32] = {};
                snprintf(time, sizeof time, "%u:%02u.%03u", (unsigned)t.minutes,
                         (unsigned)t.seconds, (unsigned)t.milliseconds);
                map_play_say(play->path,
                             std::string("goal reached in ") + time + "; the map begins again");
            }
            game_state->store_time = 0;
            game_state->restart_level = 1;
            game_state->state_id = GAME_STATE_LEVEL;
        }
    }
    if (play->watch_fd < 0) {
        return;
    }
    const int64_t now = map_play_now_ns();
    if (map_play_changed(play)) {
        play->pending = true;
        play->changed_ns = now;
    }
    if (play->pending && now - play->changed_ns >= MAP_PLAY_QUIET_NS) {
        play->pending = false;
        map_play_reload(play, game_state);
    }
}
