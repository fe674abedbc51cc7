// The save on the memory stick: read at start-up, written in the frame a run touches its goal
// (and again when the menu stores its time as the level's target). Every file is written whole
// as NAME.new (a new file: whatever was at that name is removed, never written through),
// closed (the system puts it on the stick then) and renamed to NAME; a best run's files have
// names of their own (a new serial each time, above every run file on the stick) and are written
// before the save file names them, so a save read back is always the old one or the new one,
// whole, with the files it names.
//
// Copies of the game on one stick take the save folder's lock (system_save_lock) around each
// read, merge and write: the save on the stick is read again under it, each level keeps the
// better best (with its files) and the higher count, and then it is written. Files named by no
// save, not even one set aside as zelto.save.bad, are removed at start-up, under the lock.
#include "save/save.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "level/level.h"
#include "level/level_clock.h"
#include "platform/io.h"
#include "platform/system.h"
#include "player/player.h"
#include "states/menu_state.h"
#include "utils/float_exact.h"

// Larger files are not the game's.
#define SAVE_MAX_BYTES (64u * 1024u)
#define GHOST_MAX_BYTES (4u * 1024u * 1024u)

#define SAVE_NAME_SIZE 96
#define SAVE_PATH_SIZE 192
#define SAVE_BAD_FILE SAVE_FILE ".bad"

static void save_path(char* path, size_t size, const char* name) {
    snprintf(path, size, "%s/%.95s", SAVE_FOLDER, name);
}

// A best run's file: "level03-7.ghost", or "served-<key>-7.ghost" for a served level (key not
// empty).
static void save_run_file(char* name, size_t size, size_t level, const char* key, uint32_t serial,
                          const char* kind) {
    if (key != nullptr && key[0] != '\0') {
        snprintf(name, size, "served-%.32s-%u.%s", key, (unsigned)serial, kind);
    } else {
        snprintf(name, size, "level%02zu-%u.%s", level + 1, (unsigned)serial, kind);
    }
}

// What a failed read says: the file service refuses a pipe or a device as a file (-ENOTSUP),
// which strerror would call an operation not supported.
static const char* save_read_error(int result) {
    return result == -ENOTSUP ? "not a file (a pipe or a device)" : strerror(-result);
}

// A failure to write: said once, and the game plays on.
static void save_report_write(Save* save, const char* path, int result) {
    if (save->write_reported) {
        return;
    }
    save->write_reported = 1;
    fprintf(stderr,
            "save: cannot write %s: %s; the game goes on, and what is not saved is lost "
            "when it ends\n",
            path, strerror(-result));
}

// The whole file at path into a new block (ended with a 0). 0, or a negative errno value (-EFBIG
// for a file larger than max_bytes).
static int save_read_file(const char* path, size_t max_bytes, char** text, size_t* length) {
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (fd < 0) {
        return fd;
    }
    char* block = (char*)malloc(max_bytes + 1);
    if (block == nullptr) {
        sceIoClose(fd);
        return -ENOMEM;
    }
    size_t used = 0;
    for (;;) {
        const int got = sceIoRead(fd, block + used, (SceSize)(max_bytes + 1 - used));
        if (got < 0) {
            sceIoClose(fd);
            free(block);
            return got;
        }
        if (got == 0) {
            break;
        }
        used += (size_t)got;
        if (used > max_bytes) {
            sceIoClose(fd);
            free(block);
            return -EFBIG;
        }
    }
    sceIoClose(fd);
    block[used] = '\0';
    *text = block;
    *length = used;
    return 0;
}

// Makes the save's folder, and the folders above it, when they are missing.
static int save_make_folder(void) {
    static const char* const folders[] = {"ms0:/PSP", "ms0:/PSP/SAVEDATA", SAVE_FOLDER};
    for (const char* folder : folders) {
        const int made = sceIoMkdir(folder, 0777);
        if (made < 0 && made != -EEXIST) {
            return made;
        }
    }
    return 0;
}

// A new file at path for writing, under the save's lock: whatever is at that name (a file left
// by a run cut short, or a link planted there) is removed first, and the file is made new
// (O_EXCL; the stick's files never follow a link), so nothing else is ever written through it.
static SceUID save_open_new(const char* path) {
    for (int tries = 0; tries < 3; ++tries) {
        const int removed = sceIoRemove(path);
        if (removed < 0 && removed != -ENOENT) {
            return removed;
        }
        const SceUID fd = sceIoOpen(path, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_EXCL, 0666);
        if (fd != -EEXIST) {
            return fd;
        }
    }
    return -EEXIST;
}

// data written whole as path.new, closed and renamed to path. 0 or a negative errno value;
// *failed_path is the path the failure concerns.
static int save_write_whole(const char* path, const char* data, size_t length, char* failed_path,
                            size_t failed_size) {
    char temporary[SAVE_PATH_SIZE + 8] = {};
    snprintf(temporary, sizeof temporary, "%s.new", path);
    snprintf(failed_path, failed_size, "%s", temporary);
    int result = save_make_folder();
    if (result < 0) {
        snprintf(failed_path, failed_size, "%s", SAVE_FOLDER);
        return result;
    }
    const SceUID fd = save_open_new(temporary);
    if (fd < 0) {
        return fd;
    }
    size_t done = 0;
    while (done < length && result == 0) {
        const int put = sceIoWrite(fd, data + done, (SceSize)(length - done));
        if (put <= 0) {
            result = put < 0 ? put : -EIO;
        } else {
            done += (size_t)put;
        }
    }
    const int closed = sceIoClose(fd);
    if (result == 0) {
        result = closed;
    }
    if (result == 0) {
        result = sceIoRename(temporary, path);
        if (result < 0) {
            snprintf(failed_path, failed_size, "%s", path);
        }
    }
    if (result < 0) {
        sceIoRemove(temporary);
    }
    return result;
}

// A file that does not read as what it should be is kept, renamed aside as NAME.bad (over an
// older one), so that the player can look at it; the game goes on without it.
static void save_set_aside(const char* path, const char* what) {
    char bad[SAVE_PATH_SIZE + 8] = {};
    snprintf(bad, sizeof bad, "%s.bad", path);
    const int renamed = sceIoRename(path, bad);
    if (renamed == 0) {
        fprintf(stderr, "save: %s: %s; set aside as %s\n", path, what, bad);
    } else {
        fprintf(stderr, "save: %s: %s; it cannot be set aside (%s)\n", path, what,
                strerror(-renamed));
    }
}

// The first lines of a best run's ghost file.
static void save_ghost_head(char* head, size_t size, size_t index, const char* key) {
    if (key != nullptr && key[0] != '\0') {
        snprintf(head, size, "zelto-ghost %d\nserved %.32s\n", GHOST_FORMAT_VERSION, key);
    } else {
        snprintf(head, size, "zelto-ghost %d\nlevel %zu\n", GHOST_FORMAT_VERSION, index + 1);
    }
}

// The best run's ghost, when its file is there. A missing one is no fault (the best keeps its
// replay, and shows no ghost); one that does not read is set aside.
static void save_load_ghost(SaveLevel* level, size_t index, const char* key) {
    char name[SAVE_NAME_SIZE] = {};
    char path[SAVE_PATH_SIZE] = {};
    save_run_file(name, sizeof name, index, key, level->best_serial, "ghost");
    save_path(path, sizeof path, name);
    char* text = nullptr;
    size_t length = 0;
    level->best_run.n_samples = 0;
    const int read = save_read_file(path, GHOST_MAX_BYTES, &text, &length);
    if (read == -ENOENT) {
        return;
    }
    if (read < 0 && read != -EFBIG && read != -ENOTSUP) {
        // The stick failed, not the file: it stays as it is for the next start.
        fprintf(stderr, "save: %s: cannot read: %s; its ghost is not shown\n", path,
                save_read_error(read));
        return;
    }
    char error[128] = {};
    bool_t valid = 0;
    if (read < 0) {
        snprintf(error, sizeof error, "%s",
                 read == -EFBIG ? "too large for a ghost" : save_read_error(read));
    } else {
        // "zelto-ghost 1", "level N" (or "served KEY"), then a sample a line.
        char head[96] = {};
        save_ghost_head(head, sizeof head, index, key);
        valid = length >= strlen(head) && memcmp(text, head, strlen(head)) == 0;
        if (!valid) {
            if (key != nullptr && key[0] != '\0') {
                snprintf(error, sizeof error, "not the ghost of served level %.32s", key);
            } else {
                snprintf(error, sizeof error, "not the ghost of level %zu", index + 1);
            }
        } else {
            valid = ghost_run_parse_samples(&level->best_run, text + strlen(head),
                                            length - strlen(head), error, sizeof error) &&
                    level->best_run.n_samples > 0;
            if (!valid && error[0] == '\0') {
                snprintf(error, sizeof error, "no samples");
            }
        }
        free(text);
    }
    if (!valid) {
        level->best_run.n_samples = 0;
        save_set_aside(path, error);
    }
}

// A best run's file by its name: "level03-7.ghost", "served-<key>-7.replay", and the same with
// ".new". The level (0 to 13, or _LEVEL_ID_COUNT_ for a served level, whose key is set) and the
// serial; false for any other name.
static bool_t save_parse_run_file(const char* name, size_t* level, char* key, uint32_t* serial) {
    const char* rest = nullptr;
    size_t number = _LEVEL_ID_COUNT_;
    key[0] = '\0';
    if (strncmp(name, "level", 5) == 0 && name[5] >= '0' && name[5] <= '9' && name[6] >= '0' &&
        name[6] <= '9' && name[7] == '-') {
        number = (size_t)((name[5] - '0') * 10 + (name[6] - '0'));
        if (number < 1 || number > _LEVEL_ID_COUNT_) {
            return 0;
        }
        --number;
        rest = name + 8;
    } else if (strncmp(name, "served-", 7) == 0 && strlen(name) > 7 + SAVE_KEY_SIZE &&
               save_key_valid(name + 7, SAVE_KEY_SIZE - 1) && name[7 + SAVE_KEY_SIZE - 1] == '-') {
        memcpy(key, name + 7, SAVE_KEY_SIZE - 1);
        key[SAVE_KEY_SIZE - 1] = '\0';
        rest = name + 7 + SAVE_KEY_SIZE;
    } else {
        return 0;
    }
    uint64_t parsed = 0;
    size_t digits = 0;
    while (rest[digits] >= '0' && rest[digits] <= '9' && digits < 10) {
        parsed = parsed * 10 + (uint64_t)(rest[digits] - '0');
        ++digits;
    }
    if (digits == 0 || parsed > UINT32_MAX) {
        return 0;
    }
    const char* kind = rest + digits;
    const char* const kinds[] = {".ghost",     ".replay",     ".run",
                                 ".ghost.new", ".replay.new", ".run.new"};
    for (const char* known : kinds) {
        if (strcmp(kind, known) == 0) {
            *level = number;
            *serial = (uint32_t)parsed;
            return 1;
        }
    }
    return 0;
}

// The best runs a save names: its own, or one set aside, read line by line as far as it goes.
typedef struct SaveName_st {
    size_t level; // _LEVEL_ID_COUNT_ for a served level
    char key[SAVE_KEY_SIZE];
    uint32_t serial;
} SaveName;

typedef struct SaveNames_st {
    size_t count;
    SaveName names[_LEVEL_ID_COUNT_ + SAVE_MAX_SERVED];
    uint32_t serial; // the highest serial it gives
} SaveNames;

static void save_names_add(SaveNames* names, size_t level, const char* key, uint32_t serial) {
    if (serial == 0) {
        return;
    }
    names->serial = serial > names->serial ? serial : names->serial;
    if (names->count < sizeof names->names / sizeof names->names[0]) {
        SaveName* name = &names->names[names->count++];
        name->level = level;
        snprintf(name->key, sizeof name->key, "%s", key);
        name->serial = serial;
    }
}

static void save_names_of(const Save* save, SaveNames* names) {
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        save_names_add(names, i, "", save->levels[i].best_serial);
    }
    for (size_t i = 0; i < save->n_served; ++i) {
        save_names_add(names, _LEVEL_ID_COUNT_, save->served[i].key,
                       save->served[i].level.best_serial);
    }
    names->serial = save->serial > names->serial ? save->serial : names->serial;
}

// What a save set aside (zelto.save.bad) names, line by line: a line "level N ... run S" or
// "served KEY ... run S", or "serial S", wherever it is in the file; a line broken elsewhere
// keeps what it still names. Its runs' files are the player's, should they bring it back.
static void save_names_set_aside(SaveNames* names) {
    char* text = nullptr;
    size_t length = 0;
    if (save_read_file(SAVE_BAD_FILE, SAVE_MAX_BYTES, &text, &length) < 0) {
        return;
    }
    size_t at = 0;
    while (at < length) {
        const char* line = text + at;
        const char* end = (const char*)memchr(line, '\n', length - at);
        const size_t line_length = end != nullptr ? (size_t)(end - line) : length - at;
        at += line_length + 1;
        char copy[512] = {};
        memcpy(copy, line, line_length < sizeof copy - 1 ? line_length : sizeof copy - 1);
        char* words[12] = {};
        size_t count = 0;
        char* context = nullptr;
        for (char* word = strtok_r(copy, " \t\r", &context); word != nullptr && count < 12;
             word = strtok_r(nullptr, " \t\r", &context)) {
            words[count++] = word;
        }
        char* number_end = nullptr;
        if (count == 2 && strcmp(words[0], "serial") == 0) {
            const unsigned long serial = strtoul(words[1], &number_end, 10);
            if (*number_end == '\0' && serial <= UINT32_MAX) {
                names->serial = (uint32_t)serial > names->serial ? (uint32_t)serial : names->serial;
            }
            continue;
        }
        if (count < 4) {
            continue;
        }
        size_t level = _LEVEL_ID_COUNT_;
        const char* key = "";
        if (strcmp(words[0], "level") == 0) {
            const unsigned long number = strtoul(words[1], &number_end, 10);
            if (*number_end != '\0' || number < 1 || number > _LEVEL_ID_COUNT_) {
                continue;
            }
            level = (size_t)number - 1;
        } else if (strcmp(words[0], "served") == 0 && save_key_valid(words[1], strlen(words[1]))) {
            key = words[1];
        } else {
            continue;
        }
        for (size_t i = 2; i + 1 < count; ++i) {
            if (strcmp(words[i], "run") == 0) {
                const unsigned long serial = strtoul(words[i + 1], &number_end, 10);
                if (*number_end == '\0' && serial <= UINT32_MAX) {
                    save_names_add(names, level, key, (uint32_t)serial);
                }
            }
        }
    }
    free(text);
}

static bool_t save_names_hold(const SaveNames* names, size_t level, const char* key,
                              uint32_t serial) {
    for (size_t i = 0; i < names->count; ++i) {
        const SaveName* name = &names->names[i];
        if (name->serial == serial && name->level == level && strcmp(name->key, key) == 0) {
            return 1;
        }
    }
    return 0;
}

// The highest serial of a run file on the stick, named or not.
static uint32_t save_highest_file_serial(void) {
    uint32_t highest = 0;
    const SceUID folder = sceIoDopen(SAVE_FOLDER);
    if (folder < 0) {
        return 0;
    }
    SceIoDirent entry = {};
    while (sceIoDread(folder, &entry) > 0) {
        size_t level = 0;
        char key[SAVE_KEY_SIZE] = {};
        uint32_t serial = 0;
        if (save_parse_run_file(entry.d_name, &level, key, &serial) && serial > highest) {
            highest = serial;
        }
    }
    sceIoDclose(folder);
    return highest;
}

// Under the save's lock: removes the best runs' files that neither the save nor a save set aside
// names (left by a run that ended while saving), and a save file left half-made. No other copy
// of the game writes while the lock is held, so none of these is one being written.
static void save_remove_strays(const Save* save) {
    SaveNames names = {};
    save_names_of(save, &names);
    save_names_set_aside(&names);
    const SceUID folder = sceIoDopen(SAVE_FOLDER);
    if (folder < 0) {
        return;
    }
    char strays[32][SAVE_NAME_SIZE] = {};
    size_t n_strays = 0;
    SceIoDirent entry = {};
    while (sceIoDread(folder, &entry) > 0 && n_strays < 32) {
        size_t level = 0;
        char key[SAVE_KEY_SIZE] = {};
        uint32_t serial = 0;
        const bool_t run_file = save_parse_run_file(entry.d_name, &level, key, &serial);
        const bool_t named = run_file && strstr(entry.d_name, ".new") == nullptr &&
                             save_names_hold(&names, level, key, serial);
        if ((run_file && !named) || strcmp(entry.d_name, "zelto.save.new") == 0) {
            snprintf(strays[n_strays++], sizeof strays[0], "%.95s", entry.d_name);
        }
    }
    sceIoDclose(folder);
    for (size_t i = 0; i < n_strays; ++i) {
        char path[SAVE_PATH_SIZE] = {};
        save_path(path, sizeof path, strays[i]);
        sceIoRemove(path);
    }
}

// The served level with key in the save, or null.
static SaveServed* save_find_served(Save* save, const char* key) {
    for (size_t i = 0; i < save->n_served; ++i) {
        if (strcmp(save->served[i].key, key) == 0) {
            return &save->served[i];
        }
    }
    return nullptr;
}

// The served level with key, added when the save has none (the one kept longest ago makes room).
static SaveServed* save_add_served(Save* save, const char* key) {
    SaveServed* found = save_find_served(save, key);
    if (found != nullptr) {
        return found;
    }
    if (save->n_served == SAVE_MAX_SERVED) {
        ghost_run_free(&save->served[0].level.best_run);
        memmove(&save->served[0], &save->served[1], (SAVE_MAX_SERVED - 1) * sizeof save->served[0]);
        --save->n_served;
    }
    SaveServed* added = &save->served[save->n_served++];
    *added = SaveServed{};
    snprintf(added->key, sizeof added->key, "%s", key);
    added->level = SaveLevel{SAVE_NO_TIME, SAVE_NO_TIME, 0, 0, {0, 0, nullptr}, 0, {}};
    return added;
}

// Reads the save from the stick into *save. False when the stick must be left as it is (a save
// that cannot be read, or of a later format): then nothing is written.
static bool_t save_read_locked(Save* save, bool_t locked);

static bool_t save_read(Save* save) {
    // No folder yet: a first start, with nothing to read or tidy.
    const bool_t locked = system_save_lock(SAVE_FOLDER) == 0;
    const bool_t kept = save_read_locked(save, locked);
    if (locked) {
        system_save_unlock();
    }
    return kept;
}

static bool_t save_read_locked(Save* save, bool_t locked) {
    char* text = nullptr;
    size_t length = 0;
    const int read = save_read_file(SAVE_FILE, SAVE_MAX_BYTES, &text, &length);
    if (read == -ENOENT || read == -ENOTDIR) {
        return 1; // a first start
    }
    if (read < 0 && read != -EFBIG) {
        fprintf(stderr, "save: %s: cannot read: %s; the game starts without it and saves nothing\n",
                SAVE_FILE, save_read_error(read));
        return 0;
    }
    bool_t newer = 0;
    char error[192] = {};
    const bool_t parsed =
        read == 0 && save_text_parse(text, length, save, &newer, error, sizeof error);
    free(text);
    if (read == -EFBIG) {
        snprintf(error, sizeof error, "larger than %u bytes, not a save", SAVE_MAX_BYTES);
    }
    if (!parsed && newer) {
        fprintf(stderr, "save: %s: %s; it is left as it is, and the game saves nothing\n",
                SAVE_FILE, error);
        return 0;
    }
    if (!parsed) {
        char what[224] = {};
        snprintf(what, sizeof what, "%s; the game starts afresh", error);
        save_set_aside(SAVE_FILE, what);
        // The set-aside save's runs stay: they are named by it, and new ones take serials above.
        if (locked) {
            save_remove_strays(save);
        }
        return 1;
    }
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        if (save->levels[i].best_serial != 0) {
            save_load_ghost(&save->levels[i], i, "");
        }
        SaveServed* served =
            save->level_keys[i][0] != '\0' ? save_find_served(save, save->level_keys[i]) : nullptr;
        if (served != nullptr && served->level.best_serial != 0) {
            save_load_ghost(&served->level, i, served->key);
        }
    }
    if (locked) {
        save_remove_strays(save);
    }
    return 1;
}

// One starting value through the system: the text of what the save holds goes out, and what
// comes back (a replay's, when one plays back) is what the run starts from.
static void save_start_times(Save* save, const char* key, bool_t best) {
    char text[14 * 24] = {};
    size_t used = 0;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        char time[32] = {};
        save_format_time(best ? save->levels[i].best_time : save->levels[i].target_time, time,
                         sizeof time);
        used += (size_t)snprintf(text + used, sizeof text - used, "%s%s", i > 0 ? " " : "", time);
    }
    const char* start = system_start_value(key, text);
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        float time = SAVE_NO_TIME;
        while (*start == ' ') {
            ++start;
        }
        const char* end = start;
        while (*end != '\0' && *end != ' ') {
            ++end;
        }
        if (!save_parse_time(start, (size_t)(end - start), &time)) {
            time = SAVE_NO_TIME;
        }
        if (best) {
            save->levels[i].best_time = time;
        } else {
            save->levels[i].target_time = time;
        }
        start = end;
    }
}

static void save_start_counts(Save* save) {
    char text[14 * 12] = {};
    size_t used = 0;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        used += (size_t)snprintf(text + used, sizeof text - used, "%s%u", i > 0 ? " " : "",
                                 (unsigned)save->levels[i].finished);
    }
    const char* start = system_start_value("finished", text);
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        char* end = nullptr;
        const unsigned long count = strtoul(start, &end, 10);
        save->levels[i].finished = end != start ? (uint32_t)count : 0;
        start = end;
    }
}

static void save_start_ghost(Save* save, size_t index) {
    GhostRun* run = &save->levels[index].best_run;
    const size_t needed = ghost_run_format_samples(run, ' ', nullptr, 0) + 1;
    char* text = (char*)malloc(needed);
    if (text == nullptr) {
        return;
    }
    ghost_run_format_samples(run, ' ', text, needed);
    char key[32] = {};
    snprintf(key, sizeof key, "ghost-run %zu", index + 1);
    const char* start = system_start_value(key, text);
    free(text);
    char error[128] = {};
    if (!ghost_run_parse_samples(run, start, strlen(start), error, sizeof error)) {
        run->n_samples = 0;
    }
}

// A level's best splits through the system, as its ghost: they change the frames only over the
// extras.
static void save_start_splits(Save* save, size_t index) {
    SaveLevel* level = &save->levels[index];
    char text[SAVE_MAX_SPLITS * 16] = {};
    save_format_splits(level->splits, level->n_splits, text, sizeof text);
    char key[32] = {};
    snprintf(key, sizeof key, "splits %zu", index + 1);
    const char* start = system_start_value(key, text);
    if (!save_parse_splits(start, strlen(start), level->splits, &level->n_splits)) {
        level->n_splits = 0;
    }
}

void save_init(Save* save, GameState* game_state) {
    *save = Save{};
    save->run_level = _LEVEL_ID_COUNT_;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        save->levels[i].target_time = SAVE_NO_TIME;
        save->levels[i].best_time = SAVE_NO_TIME;
    }
    save->kept_level = _LEVEL_ID_COUNT_;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        snprintf(save->level_keys[i], sizeof save->level_keys[i], "%.32s",
                 system_level_key(all_leveles[i].path));
    }
    if (system_option(SYSTEM_OPTION_SAVE)) {
        save->kept = save_read(save);
    }
    // Room for a whole run's ghost, taken once (no frame of play allocates), when a ghost can be
    // kept or shown.
    if (save->kept || system_option(SYSTEM_OPTION_EXTRAS)) {
        save->run.samples = (GhostSample*)malloc(GHOST_MAX_SAMPLES * sizeof(GhostSample));
        save->run.capacity = save->run.samples != nullptr ? GHOST_MAX_SAMPLES : 0;
    }
    save_start_times(save, "targets", 0);
    save_start_times(save, "bests", 1);
    save_start_counts(save);
    // The ghosts change the frames only over the extras: without them a replay need not carry them.
    for (size_t i = 0; i < _LEVEL_ID_COUNT_ && system_option(SYSTEM_OPTION_EXTRAS); ++i) {
        save_start_ghost(save, i);
        save_start_splits(save, i);
    }
    for (size_t i = 0; i < game_state->buttons.n_buttons && i < _LEVEL_ID_COUNT_; ++i) {
        MenuButtonData* data = &game_state->buttons_data[i];
        data->level_target_time = save_level_record(save, data->level_id)->target_time;
    }
}

bool_t save_run_pending(const GameState* game_state) {
    return game_state->state_id == GAME_STATE_MENU && game_state->store_time;
}

// A run of level begins: the key of the level's file as the game reads it now. A served level
// that changed (a map saved while it plays) is another level, with its own record and ghost.
static void save_run_begins(Save* save, LevelID level) {
    const char* key = system_level_key(all_leveles[level].path);
    if (strcmp(key, save->level_keys[level]) == 0) {
        return;
    }
    snprintf(save->level_keys[level], sizeof save->level_keys[level], "%.32s", key);
    SaveServed* served = key[0] != '\0' ? save_find_served(save, key) : nullptr;
    if (served != nullptr && save->kept && served->level.best_serial != 0 &&
        served->level.best_run.n_samples == 0) {
        save_load_ghost(&served->level, level, served->key);
    }
}

// A run's splits begin: none yet, one for each objective (none for a level with too many).
static void save_splits_begin(Save* save, const Level* level) {
    save->run_n_splits = level->n_objectives <= SAVE_MAX_SPLITS ? (uint32_t)level->n_objectives : 0;
    for (uint32_t i = 0; i < SAVE_MAX_SPLITS; ++i) {
        save->run_splits[i] = SAVE_NO_TIME;
    }
}

// Follows the level being played: a sample a frame (at most one every GHOST_SAMPLE_SPACING of
// its clock), from the reset frame to the goal's.
static void save_follow_run(Save* save, const GameState* game_state) {
    const Level* level = game_state->level;
    const Player* player = game_state->player;
    if (level == nullptr || player == nullptr || game_state->level_failed ||
        game_state->level_id >= _LEVEL_ID_COUNT_) {
        return;
    }
    GhostRun* run = &save->run;
    const float time = level->level_clock.current_time;
    // Another level, or the same one again from its start (its clock went back): a run begins.
    // Every sample was taken at a followed frame, so none is later than run_clock.
    if (save->run_level != game_state->level_id || time < save->run_clock) {
        save_run_begins(save, game_state->level_id);
        save->run_level = game_state->level_id;
        run->n_samples = 0;
        save_splits_begin(save, level);
    }
    save->run_clock = time;
    // Each objective's split: the clock's time in the first frame it is seen on. The level may
    // have been loaded again since the splits began (a map saved while it plays), with fewer
    // objectives: only those it has are looked at.
    for (uint32_t i = 0; i < save->run_n_splits && i < level->n_objectives; ++i) {
        if (level->objectives[i].active && float_equal(save->run_splits[i], SAVE_NO_TIME)) {
            save->run_splits[i] = time;
        }
    }
    if (run->n_samples > 0) {
        const float last = run->samples[run->n_samples - 1].time;
        if (!(time > last) ||
            (time - last < GHOST_SAMPLE_SPACING && !game_state->end_level_timer.running)) {
            return;
        }
    }
    if (run->n_samples >= run->capacity) {
        return; // longer than a ghost keeps: it ends here
    }
    const Sprite* sprite = player_get_sprite(player);
    const ptrdiff_t id = sprite - all_sprites;
    run->samples[run->n_samples++] = GhostSample{time, player->entity.position,
                                                 (u8_t)(id >= 0 && id < (ptrdiff_t)_SPRITE_ID_COUNT_
                                                            ? id
                                                            : (ptrdiff_t)SPRITE_ID_PLAYER_JUMP),
                                                 player->flip_x};
}

static const SaveLevel save_no_record = {SAVE_NO_TIME, SAVE_NO_TIME, 0, 0, {0, 0, nullptr}, 0, {}};

const SaveLevel* save_level_record(const Save* save, LevelID level) {
    if (level >= _LEVEL_ID_COUNT_) {
        return nullptr;
    }
    if (save->level_keys[level][0] == '\0') {
        return &save->levels[level];
    }
    const SaveServed* served = save_find_served(const_cast<Save*>(save), save->level_keys[level]);
    return served != nullptr ? &served->level : &save_no_record;
}

// The end screen of the run kept at its goal is showing.
static bool_t save_end_screen_of_kept_run(const Save* save, const GameState* game_state) {
    return save->run_kept && save->kept_level == game_state->level_id &&
           game_state->end_level_timer.running;
}

float save_shown_best(const Save* save, const GameState* game_state) {
    const SaveLevel* record = save_level_record(save, game_state->level_id);
    if (record == nullptr) {
        return SAVE_NO_TIME;
    }
    return save_end_screen_of_kept_run(save, game_state) ? save->best_before : record->best_time;
}

const float* save_shown_splits(const Save* save, const GameState* game_state, uint32_t* count) {
    const SaveLevel* record = save_level_record(save, game_state->level_id);
    *count = 0;
    if (record == nullptr) {
        return nullptr;
    }
    if (save_end_screen_of_kept_run(save, game_state)) {
        *count = save->n_splits_before;
        return save->splits_before;
    }
    *count = record->n_splits;
    return record->splits;
}

const GhostRun* save_shown_ghost(const Save* save, const GameState* game_state) {
    const SaveLevel* record = save_level_record(save, game_state->level_id);
    if (record == nullptr) {
        return &save_no_record.best_run;
    }
    return save_end_screen_of_kept_run(save, game_state) && save->kept_best ? &save->ghost_before
                                                                            : &record->best_run;
}

// What a frame changes in one level's record.
typedef struct SaveChange_st {
    LevelID level;
    const char* key;       // "" for one of the fourteen, else the served level's
    bool_t run;            // a finished run: counted, and the best when faster
    float time;            // only meaningful with run
    const GhostRun* ghost; // the run's ghost, or null
    bool_t target;         // the menu's target is set
    float target_time;     // only meaningful with target
    const float* splits;   // the run's splits (with run), n_splits of them
    uint32_t n_splits;
} SaveChange;

// A new best's splits into its record.
static void save_set_splits(SaveLevel* level, const SaveChange* change) {
    level->n_splits =
        change->splits != nullptr && change->n_splits <= SAVE_MAX_SPLITS ? change->n_splits : 0;
    for (uint32_t i = 0; i < level->n_splits; ++i) {
        level->splits[i] = change->splits[i];
    }
}

static SaveLevel* save_change_record(Save* save, const SaveChange* change, bool_t* stored) {
    if (change->key[0] == '\0') {
        *stored = save->target_stored[change->level];
        return &save->levels[change->level];
    }
    SaveServed* served = save_add_served(save, change->key);
    *stored = served->target_stored;
    return &served->level;
}

static void save_mark_target(Save* save, const SaveChange* change) {
    if (change->key[0] == '\0') {
        save->target_stored[change->level] = 1;
    } else {
        save_add_served(save, change->key)->target_stored = 1;
    }
}

static bool_t save_faster(float time, float best) {
    return float_equal(best, SAVE_NO_TIME) || time < best;
}

// Another copy's record of a level (on the stick) and this one's: the higher count, the better
// best with the files that go with it, and this copy's target once its menu has stored one.
static void save_merge_level(SaveLevel* into, const SaveLevel* own, bool_t own_target) {
    into->finished = own->finished > into->finished ? own->finished : into->finished;
    if (own_target) {
        into->target_time = own->target_time;
    }
    if (!float_equal(own->best_time, SAVE_NO_TIME) &&
        save_faster(own->best_time, into->best_time)) {
        into->best_time = own->best_time;
        into->best_serial = own->best_serial;
        into->n_splits = own->n_splits;
        memcpy(into->splits, own->splits, sizeof into->splits);
    }
}

// The best run's run replay (levelLL-R.run): that run alone, from its level's entry to its goal,
// as the host recorded it. Nothing when the host records none.
static void save_write_run_replay(Save* save, size_t index, const char* key, uint32_t serial) {
    char name[SAVE_NAME_SIZE] = {};
    char path[SAVE_PATH_SIZE] = {};
    char temporary[SAVE_PATH_SIZE + 8] = {};
    save_run_file(name, sizeof name, index, key, serial, "run");
    save_path(path, sizeof path, name);
    snprintf(temporary, sizeof temporary, "%s.new", path);
    int written = sceIoRemove(temporary);
    if (written == 0 || written == -ENOENT) {
        written = system_save_run(temporary);
    }
    if (written == 0) {
        written = sceIoRename(temporary, path);
    }
    if (written < 0) {
        if (written != -EEXIST) {
            sceIoRemove(temporary);
        }
        if (written != -ENODEV) {
            save_report_write(save, temporary, written);
        }
    }
}

// The best run's files: its ghost and, for one of the fourteen, the replay of the program's run
// up to the end of this frame (a served level's run does not play back from the disc's levels).
// Returns whether the ghost was written.
static bool_t save_write_best_run(Save* save, const SaveChange* change, uint32_t serial) {
    const size_t index = change->level;
    char name[SAVE_NAME_SIZE] = {};
    char path[SAVE_PATH_SIZE] = {};
    char failed[SAVE_PATH_SIZE + 8] = {};
    save_run_file(name, sizeof name, index, change->key, serial, "ghost");
    save_path(path, sizeof path, name);
    char head[96] = {};
    save_ghost_head(head, sizeof head, index, change->key);
    const size_t head_length = strlen(head);
    const size_t body = ghost_run_format_samples(change->ghost, '\n', nullptr, 0);
    char* text = (char*)malloc(head_length + body + 2);
    if (text == nullptr) {
        save_report_write(save, path, -ENOMEM);
        return 0;
    }
    memcpy(text, head, head_length);
    ghost_run_format_samples(change->ghost, '\n', text + head_length, body + 1);
    text[head_length + body] = '\n';
    const int written = save_write_whole(path, text, head_length + body + 1, failed, sizeof failed);
    free(text);
    if (written < 0) {
        save_report_write(save, failed, written);
        return 0;
    }
    // The run alone, by its level's content: a served level's too.
    save_write_run_replay(save, index, change->key, serial);
    if (change->key[0] != '\0') {
        return 1;
    }
    save_run_file(name, sizeof name, index, change->key, serial, "replay");
    save_path(path, sizeof path, name);
    char temporary[SAVE_PATH_SIZE + 8] = {};
    snprintf(temporary, sizeof temporary, "%s.new", path);
    int replay = sceIoRemove(temporary);
    if (replay == 0 || replay == -ENOENT) {
        replay = system_save_replay(temporary);
    }
    if (replay == 0) {
        replay = sceIoRename(temporary, path);
    }
    if (replay < 0) {
        if (replay != -EEXIST) {
            sceIoRemove(temporary);
        }
        if (replay == -EFBIG) {
            if (!save->write_reported) {
                fprintf(stderr,
                        "save: the program has run too long to keep the replay of level "
                        "%zu's best run\n",
                        index + 1);
            }
            save->write_reported = 1;
        } else if (replay != -ENODEV) {
            save_report_write(save, temporary, replay);
        }
    }
    return 1;
}

static void save_remove_run_files(size_t index, const char* key, uint32_t serial) {
    static const char* const kinds[] = {"ghost", "replay", "run"};
    for (const char* kind : kinds) {
        char name[SAVE_NAME_SIZE] = {};
        char path[SAVE_PATH_SIZE] = {};
        save_run_file(name, sizeof name, index, key, serial, kind);
        save_path(path, sizeof path, name);
        sceIoRemove(path);
    }
}

// A save of no runs (current holds no ghosts).
static void save_empty(Save* current) {
    current->serial = 0;
    current->n_served = 0;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        current->levels[i] = save_no_record;
    }
}

// Under the save's lock: the save on the stick now, or an empty one where there is none (or one
// that does not read, which is set aside). False when the stick must be left as it is.
static bool_t save_read_current(Save* save, Save* current) {
    char* text = nullptr;
    size_t length = 0;
    const int read = save_read_file(SAVE_FILE, SAVE_MAX_BYTES, &text, &length);
    if (read == -ENOENT) {
        save_empty(current);
        return 1;
    }
    if (read < 0 && read != -EFBIG) {
        save_report_write(save, SAVE_FILE, read);
        return 0;
    }
    bool_t newer = 0;
    char error[192] = {};
    const bool_t parsed =
        read == 0 && save_text_parse(text, length, current, &newer, error, sizeof error);
    free(text);
    if (parsed) {
        return 1;
    }
    if (newer) {
        if (!save->write_reported) {
            fprintf(stderr,
                    "save: %s: %s; another copy of the game wrote it, and this one saves "
                    "nothing more\n",
                    SAVE_FILE, error);
        }
        save->write_reported = 1;
        return 0;
    }
    if (read == -EFBIG) {
        snprintf(error, sizeof error, "larger than %u bytes, not a save", SAVE_MAX_BYTES);
    }
    char what[224] = {};
    snprintf(what, sizeof what, "%s; it is saved afresh", error);
    save_set_aside(SAVE_FILE, what);
    save_empty(current);
    return 1;
}

// Under the save's lock: the save on the stick read again, this copy's records merged into it,
// the change made to it (a new best's files written first, under a serial above any on the
// stick), and the whole written back; the files of a best it replaced are removed. *written_serial
// is the serial of the new best's files, 0 for none.
static void save_commit_locked(Save* save, const SaveChange* change, uint32_t* written_serial) {
    Save* current = (Save*)calloc(1, sizeof(Save));
    if (current == nullptr) {
        save_report_write(save, SAVE_FILE, -ENOMEM);
        return;
    }
    if (!save_read_current(save, current)) {
        free(current);
        return;
    }
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        save_merge_level(&current->levels[i], &save->levels[i], save->target_stored[i]);
    }
    for (size_t i = 0; i < save->n_served; ++i) {
        save_merge_level(&save_add_served(current, save->served[i].key)->level,
                         &save->served[i].level, save->served[i].target_stored);
    }
    current->serial = save->serial > current->serial ? save->serial : current->serial;

    bool_t unused = 0;
    SaveLevel* level = save_change_record(current, change, &unused);
    if (change->target) {
        level->target_time = change->target_time;
    }
    const uint32_t old_serial = level->best_serial;
    bool_t new_files = 0;
    if (change->run) {
        ++level->finished;
        if (save_faster(change->time, level->best_time)) {
            level->best_time = change->time;
            level->best_serial = 0;
            save_set_splits(level, change);
            if (change->ghost != nullptr && change->ghost->n_samples > 0) {
                SaveNames names = {};
                save_names_set_aside(&names);
                const uint32_t on_stick = save_highest_file_serial();
                uint32_t serial = current->serial > on_stick ? current->serial : on_stick;
                serial = (names.serial > serial ? names.serial : serial) + 1;
                if (save_write_best_run(save, change, serial)) {
                    level->best_serial = serial;
                    current->serial = serial;
                    new_files = 1;
                }
            }
        }
    }
    const size_t needed = save_text_format(current, nullptr, 0) + 1;
    char* text = (char*)malloc(needed);
    char failed[SAVE_PATH_SIZE + 8] = {};
    int written = -ENOMEM;
    if (text != nullptr) {
        const size_t length = save_text_format(current, text, needed);
        written = save_write_whole(SAVE_FILE, text, length, failed, sizeof failed);
        free(text);
    } else {
        snprintf(failed, sizeof failed, "%s", SAVE_FILE);
    }
    if (written < 0) {
        save_report_write(save, failed, written);
        if (new_files) {
            // Named by no save on the stick: removed now rather than at the next start. The
            // best stays in memory, without files, until a save goes through.
            save_remove_run_files(change->level, change->key, level->best_serial);
        }
    } else {
        save->serial = current->serial;
        *written_serial = new_files ? level->best_serial : 0;
        if (new_files && old_serial != 0) {
            SaveNames names = {};
            save_names_set_aside(&names);
            if (!save_names_hold(&names, change->key[0] != '\0' ? _LEVEL_ID_COUNT_ : change->level,
                                 change->key, old_serial)) {
                save_remove_run_files(change->level, change->key, old_serial);
            }
        }
    }
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        ghost_run_free(&current->levels[i].best_run);
    }
    for (size_t i = 0; i < current->n_served; ++i) {
        ghost_run_free(&current->served[i].level.best_run);
    }
    free(current);
}

// The change made to the record in memory and, when the save is kept, to the one on the stick.
// True when the run was a new best of the record in memory (what this copy's player has seen).
static bool_t save_change(Save* save, const SaveChange* change) {
    uint32_t written_serial = 0;
    if (save->kept) {
        const int folder = save_make_folder();
        const int locked = folder < 0 ? folder : system_save_lock(SAVE_FOLDER);
        if (locked == 0) {
            save_commit_locked(save, change, &written_serial);
            system_save_unlock();
        } else if (folder < 0) {
            save_report_write(save, SAVE_FOLDER, folder);
        } else if (locked == -EAGAIN) {
            if (!save->write_reported) {
                fprintf(stderr,
                        "save: another copy of the game holds the lock of %s; the game goes on, "
                        "and what is not saved is lost when it ends\n",
                        SAVE_FOLDER);
            }
            save->write_reported = 1;
        } else {
            save_report_write(save, SAVE_FOLDER "/zelto.lock", locked);
        }
    }
    bool_t unused = 0;
    SaveLevel* level = save_change_record(save, change, &unused);
    if (change->target) {
        level->target_time = change->target_time;
        save_mark_target(save, change);
    }
    if (!change->run) {
        return 0;
    }
    ++level->finished;
    const bool_t best = save_faster(change->time, level->best_time);
    if (best) {
        level->best_time = change->time;
        save_set_splits(level, change);
        if (change->ghost == nullptr || !ghost_run_copy(&level->best_run, change->ghost)) {
            level->best_run.n_samples = 0;
        }
        level->best_serial = written_serial;
    }
    return best;
}

bool_t save_finish_run(Save* save, LevelID level_id, float time, const GhostRun* run) {
    if (level_id >= _LEVEL_ID_COUNT_) {
        return 0;
    }
    const SaveChange change = {level_id, save->level_keys[level_id], 1, time, run, 1, time, nullptr,
                               0};
    return save_change(save, &change);
}

void save_after_step(Save* save, const GameState* game_state, GameStateID drawn, bool_t pending) {
    if (drawn == GAME_STATE_LEVEL) {
        save_follow_run(save, game_state);
        const bool_t playing = game_state->level != nullptr && !game_state->level_failed &&
                               game_state->level_id < _LEVEL_ID_COUNT_;
        if (playing && game_state->end_level_timer.running) {
            if (!save->goal_seen) {
                // The goal was touched in this frame: the run is kept at the frame's end.
                save->goal_seen = 1;
                save->goal_pending = 1;
                save->run_kept = 0;
                save->kept_level = game_state->level_id;
                save->kept_time = game_state->level->level_clock.current_time;
            }
        } else {
            save->goal_seen = 0;
        }
    }
    if (pending && drawn == GAME_STATE_MENU && !game_state->store_time) {
        // The menu has just stored the run's time as its level's next target.
        const MenuButtonData* data = &game_state->buttons_data[game_state->buttons.highlighted_idx];
        if (save->run_kept && save->kept_level == data->level_id) {
            const SaveChange change = {data->level_id,
                                       save->level_keys[data->level_id],
                                       0,
                                       0.0f,
                                       nullptr,
                                       1,
                                       data->level_target_time,
                                       nullptr,
                                       0};
            save_change(save, &change);
        } else {
            const bool_t own_run = save->run_level == data->level_id && save->run.n_samples > 0;
            save_finish_run(save, data->level_id, data->level_target_time,
                            own_run ? &save->run : nullptr);
        }
        save->run_kept = 0;
    }
}

void save_end_frame(Save* save) {
    if (!save->goal_pending) {
        return;
    }
    save->goal_pending = 0;
    const LevelID level_id = save->kept_level;
    const SaveLevel* record = save_level_record(save, level_id);
    save->best_before = record->best_time;
    save->n_splits_before = record->n_splits;
    memcpy(save->splits_before, record->splits, sizeof save->splits_before);
    save->kept_best = save_faster(save->kept_time, record->best_time);
    if (save->kept_best) {
        // The ghost shown during the run stays on its end screen.
        const GhostRun shown = record->best_run;
        SaveLevel* own = const_cast<SaveLevel*>(record);
        if (own != &save_no_record) {
            own->best_run = save->ghost_before;
            save->ghost_before = shown;
        } else {
            save->ghost_before.n_samples = 0;
        }
    }
    const bool_t own_run = save->run_level == level_id && save->run.n_samples > 0;
    const SaveChange change = {level_id,
                               save->level_keys[level_id],
                               1,
                               save->kept_time,
                               own_run ? &save->run : nullptr,
                               0,
                               0.0f,
                               own_run ? save->run_splits : nullptr,
                               own_run ? save->run_n_splits : 0};
    save_change(save, &change);
    save->run_kept = 1;
}
