/*
 * Reads a level's name, hint and par time from a small line-based text file. Loading pulls the
 * whole file into a fixed buffer and hands it to the parser, which checks a header line and then
 * one key per line. The parser fills a local record and copies it to the caller only once
 * everything is valid, so a failure leaves the caller's record cleared, not half filled.
 */
#include "level/level_meta.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/io.h"

static void level_meta_clear(LevelMeta* meta) {
    meta->name[0] = '\0';
    meta->hint[0] = '\0';
    meta->par_time = LEVEL_META_NO_PAR;
}

// "a/b.level" becomes "a/b.meta", and a path without that suffix just gets ".meta" appended.
// snprintf cuts a result that doesn't fit in size.
void level_meta_path_of(const char* level_path, char* path, size_t size) {
    const size_t length = strlen(level_path);
    const size_t suffix = strlen(".level");
    if (length >= suffix && strcmp(level_path + length - suffix, ".level") == 0) {
        snprintf(path, size, "%.*s.meta", (int)(length - suffix), level_path);
    } else {
        snprintf(path, size, "%s.meta", level_path);
    }
}

// The value after "<key> ": printable ASCII only, at most max characters.
static bool_t level_meta_copy_text(const char* value, size_t length, char* out, size_t max) {
    // out needs room for max + 1 bytes because of the terminator. It is left untouched when the
    // value is refused.
    if (length == 0 || length > max) {
        return 0;
    }
    for (size_t i = 0; i < length; ++i) {
        if ((unsigned char)value[i] < 32 || (unsigned char)value[i] > 126) {
            return 0;
        }
    }
    memcpy(out, value, length);
    out[length] = '\0';
    return 1;
}

bool_t level_meta_parse(LevelMeta* meta, const char* text, size_t length, char* error,
                        size_t error_size) {
    LevelMeta parsed = {};
    level_meta_clear(&parsed);
    // Clearing the caller's record before the first check is what makes each early return leave
    // the defaults.
    level_meta_clear(meta);
    bool_t given[3] = {0, 0, 0};
    size_t line_number = 0;
    size_t at = 0;
    while (at < length) {
        ++line_number;
        const char* line = text + at;
        const char* end = (const char*)memchr(line, '\n', length - at);
        size_t line_length = end != nullptr ? (size_t)(end - line) : length - at;
        // This steps past the newline too. A last line without one puts at beyond length, which
        // ends the loop. It has to happen before the '\r' is dropped, or the next line would start
        // one byte early.
        at += line_length + 1;
        if (line_length > 0 && line[line_length - 1] == '\r') {
            --line_length;
        }
        // The header must match byte for byte, so a blank first line, a trailing space or another
        // format version is refused.
        if (line_number == 1) {
            char head[32] = {};
            snprintf(head, sizeof head, "zelto-level-meta %d", LEVEL_META_FORMAT_VERSION);
            if (line_length != strlen(head) || memcmp(line, head, line_length) != 0) {
                snprintf(error, error_size, "line 1: not level metadata: it must be '%s'", head);
                return 0;
            }
            continue;
        }
        if (line_length == 0) {
            continue;
        }
        // Only the first space separates key from value; further spaces belong to the value.
        // Without a space the value is empty, which no key accepts.
        const char* space = (const char*)memchr(line, ' ', line_length);
        const size_t key_length = space != nullptr ? (size_t)(space - line) : line_length;
        const char* value = space != nullptr ? space + 1 : line + line_length;
        const size_t value_length = line_length - key_length - (space != nullptr ? 1 : 0);
        static const char* const keys[3] = {"name", "hint", "par"};
        int key = -1;
        for (int k = 0; k < 3; ++k) {
            if (key_length == strlen(keys[k]) && memcmp(line, keys[k], key_length) == 0) {
                key = k;
                break;
            }
        }
        if (key < 0) {
            snprintf(error, error_size, "line %zu: unknown line; expected name, hint or par",
                     line_number);
            return 0;
        }
        const char* const key_name = keys[key];
        if (given[key]) {
            snprintf(error, error_size, "line %zu: '%s' given twice", line_number, key_name);
            return 0;
        }
        given[key] = 1;
        bool_t valid = 0;
        if (key == 0) {
            valid = level_meta_copy_text(value, value_length, parsed.name, LEVEL_META_NAME_MAX);
        } else if (key == 1) {
            valid = level_meta_copy_text(value, value_length, parsed.hint, LEVEL_META_HINT_MAX);
        } else {
            // strtof needs a terminated string, and text isn't terminated after the value. The
            // zeroed buffer and the length limit guarantee a terminator.
            char number[32] = {};
            char* number_end = nullptr;
            if (value_length > 0 && value_length < sizeof number) {
                memcpy(number, value, value_length);
                const float par = strtof(number, &number_end);
                // The whole value has to be consumed, so "90s" is refused. NaN fails the
                // comparisons and infinity the upper bound.
                valid = number_end == number + value_length && par > 0.0f && par <= 599.999f;
                parsed.par_time = valid ? par : LEVEL_META_NO_PAR;
            }
        }
        if (!valid) {
            snprintf(error, error_size,
                     key == 2 ? "line %zu: the par time must be seconds above 0, at most 599.999"
                              : "line %zu: the %s must be printable ASCII, at most %d characters",
                     line_number, key_name, key == 0 ? LEVEL_META_NAME_MAX : LEVEL_META_HINT_MAX);
            return 0;
        }
    }
    // Only zero-length input gets here without a line counted. A header alone is valid, as each
    // key is optional.
    if (line_number == 0) {
        snprintf(error, error_size, "empty; not level metadata");
        return 0;
    }
    *meta = parsed;
    return 1;
}

bool_t level_meta_load(LevelMeta* meta, const char* path) {
    level_meta_clear(meta);
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (fd < 0) {
        return 0;
    }
    // The extra byte reveals an oversized file: one of exactly LEVEL_META_MAX_BYTES passes, while
    // a longer one pushes used past the limit.
    char text[LEVEL_META_MAX_BYTES + 1] = {};
    size_t used = 0;
    int got = 0;
    while (used <= LEVEL_META_MAX_BYTES &&
           (got = sceIoRead(fd, text + used, (SceSize)(LEVEL_META_MAX_BYTES + 1 - used))) > 0) {
        used += (size_t)got;
    }
    sceIoClose(fd);
    char error[160] = {};
    if (got < 0 || used > LEVEL_META_MAX_BYTES) {
        printf("Level metadata %s couldn't be loaded\n", path);
        return 0;
    }
    if (!level_meta_parse(meta, text, used, error, sizeof error)) {
        printf("Level metadata %s couldn't be loaded: %s\n", path, error);
        return 0;
    }
    return 1;
}
