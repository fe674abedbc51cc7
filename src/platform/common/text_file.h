// The host's small text files (input scripts, replays): a file read whole with a cap, lines
// taken one by one, comments cut, words split, whole decimal numbers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Reads the next chunk of fd into buffer, again when a signal interrupted the read: the bytes
// read, 0 at the file's end, -1 (errno set) when the read failed.
ssize_t text_file_read_chunk(int fd, char* buffer, size_t size);

// Reads the file at path whole into *text. A file of more than max_bytes is refused with
// "<path>: <too_large>"; one that cannot be opened or read with "<path>: cannot open: <why>" or
// "<path>: cannot read: <why>". On an error *text is left as it was.
bool text_file_load(const char* path, size_t max_bytes, const char* too_large, std::string* text,
                    std::string* error);

// The line of text that starts at *start, without its '\n'; *start moves past the '\n'.
std::string text_file_take_line(const std::string& text, size_t* start);

// Cuts a '#' and everything after it from the line.
void text_file_cut_comment(std::string* line);

// The words of a line, separated by spaces, tabs, '\r', '\v' and '\f'.
std::vector<std::string> text_file_split_words(const std::string& line);

// The words one space apart.
std::string text_file_join_words(const std::vector<std::string>& words);

// A whole decimal number from 0 to 2^32 - 1, digits only: no sign, no spaces. *value is set
// only when the word is one.
bool text_file_parse_u32(const std::string& word, uint32_t* value);
