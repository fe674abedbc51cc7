/*
 * Reads a text file whole and takes it apart by hand, keeping no state between calls. The loaded
 * text is walked line by line with a position the caller holds; a line can then lose its comment,
 * be split into words and have its numbers parsed.
 */
#include "platform/common/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <utility>

ssize_t text_file_read_chunk(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool text_file_load(const char* path, size_t max_bytes, const char* too_large, std::string* text,
                    std::string* error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string(path) + ": cannot open: " + strerror(errno);
        return false;
    }
    std::string read_text;
    char chunk[65536] = {};
    for (;;) {
        const ssize_t got = text_file_read_chunk(fd, chunk, sizeof chunk);
        if (got < 0) {
            *error = std::string(path) + ": cannot read: " + strerror(errno);
            // Closed only after the message is built, since close may overwrite the errno that
            // strerror reads.
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        // Checked before the append, so the text held never exceeds the cap; a file of exactly
        // max_bytes is accepted.
        if (read_text.size() + (size_t)got > max_bytes) {
            *error = std::string(path) + ": " + too_large;
            close(fd);
            return false;
        }
        read_text.append(chunk, (size_t)got);
    }
    close(fd);
    *text = std::move(read_text);
    return true;
}

// From "a\nb" and *start 0, the first call gives "a" and leaves 2, the second gives "b" and leaves
// 4, one past the size. The caller must stop there: substr throws std::out_of_range for a start
// beyond the size.
std::string text_file_take_line(const std::string& text, size_t* start) {
    size_t end = text.find('\n', *start);
    if (end == std::string::npos) {
        end = text.size();
    }
    std::string line = text.substr(*start, end - *start);
    *start = end + 1;
    return line;
}

void text_file_cut_comment(std::string* line) {
    const size_t hash = line->find('#');
    if (hash != std::string::npos) {
        line->erase(hash);
    }
}

static bool text_file_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> text_file_split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && text_file_is_blank(line[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && !text_file_is_blank(line[i])) {
            ++i;
        }
        // Blanks at the end of the line leave i at start, and no empty word is added.
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool text_file_parse_u32(const std::string& word, uint32_t* value) {
    // Even 9999999999 fits the 64-bit result, so ten digits cannot overflow it; the range check
    // below then refuses 4294967296. Leading zeros count towards the ten.
    if (word.empty() || word.size() > 10) {
        return false;
    }
    uint64_t result = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10u + (uint64_t)(c - '0');
    }
    if (result > UINT32_MAX) {
        return false;
    }
    *value = (uint32_t)result;
    return true;
}

std::string text_file_join_words(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i > 0 ? " " : "") + words[i];
    }
    return text;
}
