// How the tools read their inputs and write their outputs. An input is read whole, up to a
// limit, so that a device that never ends (/dev/zero) or a huge file is refused, not read into
// all the memory there is. An output is written whole under a name of the tool's own beside it
// and then renamed into place (common/out_file.h), so OUT is the old file or the whole new one:
// - an output that names an input (the same name, a hard link, a symbolic link to it) is
//   refused before anything is written, so a slip of the keyboard cannot lose a map;
// - only nothing, a file or a symbolic link is replaced (the link itself, never the file it
//   points to); a folder, a device or a pipe (FIFO) at OUT is refused with what it is: the
//   tools write files only.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/common/out_file.h"

// Reads the file at path into *text. False, with what is wrong in *error (the path not
// included), when it cannot be opened or read, is a folder, or holds more than limit bytes
// (limit_text says the limit in words: "64 MiB, the most a map may hold").
inline bool tool_file_read(const std::string& path, size_t limit, const char* limit_text,
                           std::string* text, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = std::string("cannot read: ") + strerror(errno);
        return false;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0) {
        *error = std::string("cannot read: ") + strerror(errno);
        close(fd);
        return false;
    }
    const std::string too_large = std::string("is larger than ") + limit_text;
    if (S_ISDIR(info.st_mode)) {
        *error = "is a folder, not a file";
        close(fd);
        return false;
    }
    if (S_ISREG(info.st_mode) && (uint64_t)info.st_size > (uint64_t)limit) {
        *error = too_large;
        close(fd);
        return false;
    }
    text->clear();
    if (S_ISREG(info.st_mode)) {
        text->reserve((size_t)info.st_size);
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = std::string("cannot read: ") + strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        if (text->size() + (size_t)got > limit) {
            *error = too_large;
            text->clear();
            close(fd);
            return false;
        }
        text->append(chunk, (size_t)got);
    }
    close(fd);
    return true;
}

// What stops path from being written as an output of these inputs, before anything is written:
// it names one of them, or it is a folder, device or pipe. False with the reason in *error (the
// path not included).
inline bool tool_output_allowed(const std::string& path, const std::vector<std::string>& inputs,
                                std::string* error) {
    for (const std::string& input : inputs) {
        if (out_file_same_file(path.c_str(), input.c_str())) {
            *error = (path == input ? std::string("is the input itself")
                                    : "is the same file as the input " + input) +
                     "; nothing was written (give the output a name of its own)";
            return false;
        }
    }
    if (const char* refusal = out_file_refusal(path.c_str())) {
        *error = std::string(refusal) + "; nothing was written (outputs are files: give the "
                                        "name of a file, new or to be replaced)";
        return false;
    }
    return true;
}

// An output being written: the file under its own name, renamed to path by tool_output_commit.
typedef struct ToolOutput_st {
    OutFile out = {nullptr, 0, 0};
    std::string temporary;
    std::string path;
} ToolOutput;

// Starts the output; its file is output->out.file. False with the reason in *error.
inline bool tool_output_begin(ToolOutput* output, const std::string& path, std::string* error) {
    output->path = path;
    if (!out_file_begin(path.c_str(), &output->out, &output->temporary)) {
        *error = std::string("cannot write: ") + strerror(errno);
        return false;
    }
    return true;
}

// Drops the output: OUT is left as it was.
inline void tool_output_abandon(ToolOutput* output) {
    out_file_discard(&output->out, output->temporary.c_str());
}

// Puts the whole output in place: written to the disk, then renamed over OUT. False with the
// reason in *error, and OUT left as it was.
inline bool tool_output_commit(ToolOutput* output, std::string* error) {
    const bool written = fflush(output->out.file) == 0 && fsync(fileno(output->out.file)) == 0;
    if (!written ||
        !out_file_finish(&output->out, output->temporary.c_str(), output->path.c_str())) {
        const int failure = errno;
        tool_output_abandon(output);
        const char* refusal = out_file_refusal(output->path.c_str());
        *error = refusal != nullptr ? std::string(refusal) + " now; nothing was written"
                                    : std::string("cannot write: ") + strerror(failure);
        return false;
    }
    return true;
}

// The whole output at once: checked against the inputs, written and put in place.
inline bool tool_output_write(const std::string& path, const std::vector<std::string>& inputs,
                              const void* data, size_t size, std::string* error) {
    ToolOutput output;
    if (!tool_output_allowed(path, inputs, error) || !tool_output_begin(&output, path, error)) {
        return false;
    }
    if (size > 0 && fwrite(data, 1, size, output.out.file) != size) {
        *error = std::string("cannot write: ") + strerror(errno);
        tool_output_abandon(&output);
        return false;
    }
    return tool_output_commit(&output, error);
}
