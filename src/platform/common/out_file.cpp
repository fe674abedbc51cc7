#include "platform/common/out_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

// Names of our own tried before giving up; another program would have to take each one first.
#define OUT_FILE_NAME_TRIES 100

static std::atomic<unsigned> out_file_names{0};

// Whatever is at path may be replaced by a new file: nothing, a file or a link. Else errno says
// why not.
static bool out_file_replaceable(const char* path) {
    struct stat info = {};
    if (lstat(path, &info) != 0) {
        return errno == ENOENT;
    }
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
        return true;
    }
    errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
    return false;
}

// Takes the open file as out's; info is the file's fstat.
static bool out_file_adopt_as(int fd, const struct stat* info, OutFile* out) {
    FILE* const file = fdopen(fd, "w");
    if (file == nullptr) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    *out = OutFile{file, info->st_dev, info->st_ino};
    return true;
}

static bool out_file_adopt(int fd, OutFile* out) {
    struct stat info = {};
    if (fstat(fd, &info) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    return out_file_adopt_as(fd, &info, out);
}

// Makes a new, empty file of this program's own in path's folder, so that a rename to path
// stays on its file system, and opens it for writing; its name goes to *temporary.
static int out_file_make(const char* path, std::string* temporary) {
    const std::string text = path;
    const size_t slash = text.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    for (int i = 0; i < OUT_FILE_NAME_TRIES; ++i) {
        *temporary = folder + ".zelto-" + std::to_string((long)getpid()) + "-" +
                     std::to_string(out_file_names.fetch_add(1)) + ".tmp";
        const int fd =
            open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool out_file_create(const char* path, OutFile* out) {
    if (!out_file_replaceable(path)) {
        return false;
    }
    std::string temporary;
    const int fd = out_file_make(path, &temporary);
    if (fd < 0) {
        return false;
    }
    // Looked at before the rename: the web page's file system finds an open file by the name it
    // was opened under.
    struct stat info = {};
    if (fstat(fd, &info) != 0 || rename(temporary.c_str(), path) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        close(fd);
        errno = saved;
        return false;
    }
    return out_file_adopt_as(fd, &info, out);
}

bool out_file_begin(const char* path, OutFile* out, std::string* temporary) {
    if (!out_file_replaceable(path)) {
        return false;
    }
    const int fd = out_file_make(path, temporary);
    if (fd < 0) {
        return false;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0) {
        const int saved = errno;
        unlink(temporary->c_str());
        close(fd);
        errno = saved;
        return false;
    }
    if (!out_file_adopt_as(fd, &info, out)) {
        const int saved = errno;
        unlink(temporary->c_str());
        errno = saved;
        return false;
    }
    return true;
}

const char* out_file_refusal(const char* path) {
    struct stat info = {};
    if (lstat(path, &info) != 0 || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a folder";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "is a device";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "is a pipe (FIFO)";
    }
    return S_ISSOCK(info.st_mode) ? "is a socket" : "is not a file";
}

bool out_file_same_file(const char* path, const char* other) {
    struct stat a = {};
    struct stat b = {};
    return stat(path, &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The program's standard output or error when it is the file st describes, else -1.
static int out_file_standard_stream(const struct stat* st) {
    for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat stream = {};
        if (fstat(fd, &stream) == 0 && stream.st_dev == st->st_dev && stream.st_ino == st->st_ino) {
            return fd;
        }
    }
    return -1;
}

// How out_file_open takes what is at path (the name's lstat, its target's stat).
typedef enum OutFileWay_e {
    OUT_FILE_NEW,      // a new file is made there
    OUT_FILE_STANDARD, // the program's own standard output or error: shared with it
    OUT_FILE_INTO,     // a terminal, pipe, socket or device: written into as it is
} OutFileWay;

static OutFileWay out_file_way(const char* path, struct stat* target, int* standard) {
    struct stat name = {};
    *standard = -1;
    if (stat(path, target) != 0 || lstat(path, &name) != 0) {
        return OUT_FILE_NEW;
    }
    const bool link = S_ISLNK(name.st_mode);
    const bool stream = !S_ISREG(target->st_mode) && !S_ISDIR(target->st_mode);
    // A link leads the output on only where it cannot be someone's file: to the program's
    // own standard output or error (shared with it, as 2>&1 would), a pipe or a socket.
    *standard = link ? out_file_standard_stream(target) : -1;
    if (*standard >= 0) {
        return OUT_FILE_STANDARD;
    }
    if ((!link && stream) || (link && (S_ISFIFO(target->st_mode) || S_ISSOCK(target->st_mode)))) {
        return OUT_FILE_INTO;
    }
    return OUT_FILE_NEW;
}

bool out_file_is_stream(const char* path) {
    struct stat target = {};
    int standard = -1;
    return out_file_way(path, &target, &standard) != OUT_FILE_NEW;
}

bool out_file_open(const char* path, OutFile* out) {
    struct stat target = {};
    int standard = -1;
    const OutFileWay way = out_file_way(path, &target, &standard);
    if (way == OUT_FILE_STANDARD) {
        const int fd = fcntl(standard, F_DUPFD_CLOEXEC, 0);
        return fd >= 0 && out_file_adopt(fd, out);
    }
    if (way == OUT_FILE_INTO) {
        const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        struct stat opened = {};
        if (fstat(fd, &opened) == 0 && opened.st_dev == target.st_dev &&
            opened.st_ino == target.st_ino) {
            return out_file_adopt(fd, out);
        }
        close(fd); // something else was put at path meanwhile: a new file replaces it
    }
    return out_file_create(path, out);
}

bool out_file_close(OutFile* out) {
    if (out->file == nullptr) {
        return true;
    }
    const int closed = fclose(out->file);
    out->file = nullptr;
    return closed == 0;
}

// Whether the file made is still the one at temporary.
static bool out_file_still_at(const OutFile* out, const char* temporary) {
    struct stat info = {};
    return lstat(temporary, &info) == 0 && info.st_dev == out->device && info.st_ino == out->inode;
}

bool out_file_finish(OutFile* out, const char* temporary, const char* path) {
    if (!out_file_still_at(out, temporary)) {
        out_file_close(out);
        errno = ESTALE;
        return false;
    }
    if (!out_file_replaceable(path)) {
        const int saved = errno;
        out_file_close(out);
        errno = saved;
        return false;
    }
    if (!out_file_close(out)) {
        return false;
    }
    return rename(temporary, path) == 0;
}

void out_file_discard(OutFile* out, const char* temporary) {
    const int saved = errno;
    out_file_close(out);
    if (out_file_still_at(out, temporary)) {
        unlink(temporary);
    }
    errno = saved;
}
