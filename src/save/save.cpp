// The save on the memory stick: read at start-up, written after every finished run. Every file is
// written whole as NAME.new, closed (the system puts it on the stick then) and renamed to NAME;
// a best run's files have names of their own (a new serial each time) and are written before the
// save file names them, so a save read back is always the old one or the new one, whole, with
// the files it names. Files named by no save (left by a run that ended while saving) are removed
// at start-up.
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

static void save_path(char* path, size_t size, const char* name) {
    snprintf(path, size, "%s/%.63s", SAVE_FOLDER, name);
}

static void save_run_file(char* name, size_t size, size_t level, uint32_t serial,
                          const char* kind) {
    snprintf(name, size, "level%02zu-%u.%s", level + 1, (unsigned)serial, kind);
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

// data written whole as path.new, closed and renamed to path. 0 or a negative errno value;
// *failed_path is the path the failure concerns.
static int save_write_whole(const char* path, const char* data, size_t length, char* failed_path,
                            size_t failed_size) {
    char temporary[160] = {};
    snprintf(temporary, sizeof temporary, "%s.new", path);
    snprintf(failed_path, failed_size, "%s", temporary);
    int result = save_make_folder();
    if (result < 0) {
        snprintf(failed_path, failed_size, "%s", SAVE_FOLDER);
        return result;
    }
    const SceUID fd = sceIoOpen(temporary, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0666);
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
    char bad[160] = {};
    snprintf(bad, sizeof bad, "%s.bad", path);
    const int renamed = sceIoRename(path, bad);
    if (renamed == 0) {
        fprintf(stderr, "save: %s: %s; set aside as %s\n", path, what, bad);
    } else {
        fprintf(stderr, "save: %s: %s; it cannot be set aside (%s)\n", path, what,
                strerror(-renamed));
    }
}

// The best run's ghost, when its file is there. A missing one is no fault (the best keeps its
// replay, and shows no ghost); one that does not read is set aside.
static void save_load_ghost(SaveLevel* level, size_t index) {
    char name[64] = {};
    char path[160] = {};
    save_run_file(name, sizeof name, index, level->best_serial, "ghost");
    save_path(path, sizeof path, name);
    char* text = nullptr;
    size_t length = 0;
    const int read = save_read_file(path, GHOST_MAX_BYTES, &text, &length);
    if (read == -ENOENT) {
        return;
    }
    char error[128] = {};
    bool_t valid = 0;
    if (read < 0) {
        snprintf(error, sizeof error, "%s",
                 read == -EFBIG ? "too large for a ghost" : strerror(-read));
    } else {
        // "zelto-ghost 1", "level N", then a sample a line.
        char head[64] = {};
        snprintf(head, sizeof head, "zelto-ghost %d\nlevel %zu\n", GHOST_FORMAT_VERSION, index + 1);
        valid = length >= strlen(head) && memcmp(text, head, strlen(head)) == 0;
        if (!valid) {
            snprintf(error, sizeof error, "not the ghost of level %zu", index + 1);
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

// "level03-7.ghost", "level03-7.replay" and the same with ".new": the level (0 to 13) and the
// serial; false for any other name.
static bool_t save_parse_run_file(const char* name, size_t* level, uint32_t* serial) {
    unsigned number = 0;
    unsigned parsed_serial = 0;
    int used = 0;
    const bool_t shaped = strncmp(name, "level", 5) == 0 && name[5] >= '0' && name[5] <= '9' &&
                          name[6] >= '0' && name[6] <= '9' && name[7] == '-' && name[8] >= '0' &&
                          name[8] <= '9';
    if (!shaped || sscanf(name, "level%2u-%u%n", &number, &parsed_serial, &used) != 2 ||
        number < 1 || number > _LEVEL_ID_COUNT_) {
        return 0;
    }
    const char* rest = name + used;
    const char* const kinds[] = {".ghost", ".replay", ".ghost.new", ".replay.new"};
    for (const char* kind : kinds) {
        if (strcmp(rest, kind) == 0) {
            *level = number - 1;
            *serial = parsed_serial;
            return 1;
        }
    }
    return 0;
}

// Removes the best runs' files that the save does not name, and a save file left half-made.
static void save_remove_strays(const Save* save) {
    const SceUID folder = sceIoDopen(SAVE_FOLDER);
    if (folder < 0) {
        return;
    }
    char strays[32][64] = {};
    size_t n_strays = 0;
    SceIoDirent entry = {};
    while (sceIoDread(folder, &entry) > 0 && n_strays < 32) {
        size_t level = 0;
        uint32_t serial = 0;
        const bool_t run_file = save_parse_run_file(entry.d_name, &level, &serial);
        const bool_t named = run_file && serial == save->levels[level].best_serial &&
                             strstr(entry.d_name, ".new") == nullptr;
        if ((run_file && !named) || strcmp(entry.d_name, "zelto.save.new") == 0) {
            snprintf(strays[n_strays++], sizeof strays[0], "%.63s", entry.d_name);
        }
    }
    sceIoDclose(folder);
    for (size_t i = 0; i < n_strays; ++i) {
        char path[160] = {};
        save_path(path, sizeof path, strays[i]);
        sceIoRemove(path);
    }
}

// Reads the save from the stick into *save. False when the stick must be left as it is (a save
// that cannot be read, or of a later format): then nothing is written.
static bool_t save_read(Save* save) {
    char* text = nullptr;
    size_t length = 0;
    const int read = save_read_file(SAVE_FILE, SAVE_MAX_BYTES, &text, &length);
    if (read == -ENOENT || read == -ENOTDIR) {
        return 1; // a first start
    }
    if (read < 0 && read != -EFBIG) {
        fprintf(stderr, "save: %s: cannot read: %s; the game starts without it and saves nothing\n",
                SAVE_FILE, strerror(-read));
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
        return 1;
    }
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        if (save->levels[i].best_serial != 0) {
            save_load_ghost(&save->levels[i], i);
        }
    }
    save_remove_strays(save);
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

void save_init(Save* save, GameState* game_state) {
    *save = Save{};
    save->run_level = _LEVEL_ID_COUNT_;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        save->levels[i].target_time = SAVE_NO_TIME;
        save->levels[i].best_time = SAVE_NO_TIME;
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
    }
    for (size_t i = 0; i < game_state->buttons.n_buttons && i < _LEVEL_ID_COUNT_; ++i) {
        MenuButtonData* data = &game_state->buttons_data[i];
        data->level_target_time = save->levels[data->level_id].target_time;
    }
}

bool_t save_run_pending(const GameState* game_state) {
    return game_state->state_id == GAME_STATE_MENU && game_state->store_time;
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
    if (save->run_level != game_state->level_id ||
        (run->n_samples > 0 && time < run->samples[run->n_samples - 1].time)) {
        save->run_level = game_state->level_id;
        run->n_samples = 0; // another level, or the same one again from its start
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

void save_after_step(Save* save, const GameState* game_state, GameStateID drawn, bool_t pending) {
    if (drawn == GAME_STATE_LEVEL) {
        save_follow_run(save, game_state);
    }
    if (pending && drawn == GAME_STATE_MENU && !game_state->store_time) {
        // The menu has just stored the run's time as its level's next target.
        const MenuButtonData* data = &game_state->buttons_data[game_state->buttons.highlighted_idx];
        const bool_t own_run = save->run_level == data->level_id && save->run.n_samples > 0;
        save_finish_run(save, data->level_id, data->level_target_time,
                        own_run ? &save->run : nullptr);
    }
}

// The best run's files: its ghost, and the replay of the program's run up to the end of it.
// Returns the serial they are kept under, or 0 when the ghost could not be written.
static uint32_t save_write_best_run(Save* save, size_t index, const GhostRun* run) {
    const uint32_t serial = save->serial + 1;
    char name[64] = {};
    char path[160] = {};
    char failed[160] = {};
    save_run_file(name, sizeof name, index, serial, "ghost");
    save_path(path, sizeof path, name);
    char head[64] = {};
    const int head_length =
        snprintf(head, sizeof head, "zelto-ghost %d\nlevel %zu\n", GHOST_FORMAT_VERSION, index + 1);
    const size_t body = ghost_run_format_samples(run, '\n', nullptr, 0);
    char* text = (char*)malloc((size_t)head_length + body + 2);
    if (text == nullptr) {
        save_report_write(save, path, -ENOMEM);
        return 0;
    }
    memcpy(text, head, (size_t)head_length);
    ghost_run_format_samples(run, '\n', text + head_length, body + 1);
    text[(size_t)head_length + body] = '\n';
    const int written =
        save_write_whole(path, text, (size_t)head_length + body + 1, failed, sizeof failed);
    free(text);
    if (written < 0) {
        save_report_write(save, failed, written);
        return 0;
    }
    save->serial = serial;

    save_run_file(name, sizeof name, index, serial, "replay");
    save_path(path, sizeof path, name);
    char temporary[176] = {};
    snprintf(temporary, sizeof temporary, "%s.new", path);
    int replay = system_save_replay(temporary);
    if (replay == 0) {
        replay = sceIoRename(temporary, path);
    }
    if (replay < 0) {
        sceIoRemove(temporary);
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
    return serial;
}

static void save_remove_run_files(size_t index, uint32_t serial) {
    static const char* const kinds[] = {"ghost", "replay"};
    for (const char* kind : kinds) {
        char name[64] = {};
        char path[160] = {};
        save_run_file(name, sizeof name, index, serial, kind);
        save_path(path, sizeof path, name);
        sceIoRemove(path);
    }
}

bool_t save_finish_run(Save* save, LevelID level_id, float time, const GhostRun* run) {
    if (level_id >= _LEVEL_ID_COUNT_) {
        return 0;
    }
    SaveLevel* level = &save->levels[level_id];
    level->target_time = time;
    ++level->finished;
    const bool_t best = float_equal(level->best_time, SAVE_NO_TIME) || time < level->best_time;
    const uint32_t old_serial = level->best_serial;
    if (best) {
        level->best_time = time;
        if (run == nullptr || !ghost_run_copy(&level->best_run, run)) {
            level->best_run.n_samples = 0;
        }
        level->best_serial = 0;
        if (save->kept && level->best_run.n_samples > 0) {
            level->best_serial = save_write_best_run(save, level_id, &level->best_run);
        }
    }
    if (!save->kept) {
        return best;
    }
    // Fourteen lines and the comment: always well within the buffer.
    char text[4096] = {};
    const size_t length = save_text_format(save, text, sizeof text);
    char failed[160] = {};
    const int written = length < sizeof text
                            ? save_write_whole(SAVE_FILE, text, length, failed, sizeof failed)
                            : -ENAMETOOLONG;
    if (written < 0) {
        save_report_write(save, failed, written);
        if (best && level->best_serial != 0) {
            // Named by no save on the stick: removed now rather than at the next start. The best
            // stays in memory, without files, until a save goes through.
            save_remove_run_files(level_id, level->best_serial);
            level->best_serial = 0;
        }
        return best;
    }
    if (best && old_serial != 0 && old_serial != level->best_serial) {
        save_remove_run_files(level_id, old_serial);
    }
    return best;
}
