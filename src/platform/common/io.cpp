// Files. "umd0:/" is the game disc: $ZELTO_UMD0, else the disc folder beside the program, else
// the installed one (<program dir>/../share/zelto/disc). "ms0:/" is the memory stick:
// $ZELTO_MS0. A path without a device is a host path. Only reading is supported. The host may
// serve a console path from memory instead (host_file_serve).
#include "platform/io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string.h>
#include <vector>

#include "host_options.h"
#include "io_host.h"
#include "platform/host.h"

#define IO_MAX_OPEN 64

typedef std::shared_ptr<const std::vector<unsigned char>> IoBytes;

typedef struct IoFile_st {
    bool used;
    int host_fd;    // only meaningful while used and without memory
    IoBytes memory; // a file served from memory; null for a host file
    size_t offset;  // only meaningful with memory
} IoFile;

static std::mutex io_mutex;
static IoFile io_files[IO_MAX_OPEN];
static std::map<std::string, IoBytes> io_served; // by console path, as given

static bool io_is_directory(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

static std::string io_program_dir(void) {
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    std::string dir(path, (size_t)length);
    const size_t slash = dir.rfind('/');
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
}

static std::string io_disc_root(void) {
    if (const char* root = host_env("ZELTO_UMD0")) {
        return root;
    }
    const std::string program_dir = io_program_dir();
    const std::string beside = program_dir + "/disc";
    if (io_is_directory(beside)) {
        return beside;
    }
    return program_dir + "/../share/zelto/disc";
}

// The host path for a console path; false for an unknown or unmapped device, or a path that
// climbs above its device's folder. ".." is resolved on the path's text alone.
static bool io_map_path(const std::string& path, std::string* host_path) {
    const size_t colon = path.find(':');
    const size_t slash = path.find('/');
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon)) {
        *host_path = path;
        return !path.empty();
    }
    const std::string device = path.substr(0, colon);
    std::string root;
    if (device == "umd0") {
        root = io_disc_root();
    } else if (device == "ms0") {
        const char* stick = host_env("ZELTO_MS0");
        if (stick == nullptr) {
            return false;
        }
        root = stick;
    } else {
        return false;
    }

    std::vector<std::string> parts;
    size_t start = colon + 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string mapped = root;
    for (const std::string& part : parts) {
        mapped += "/";
        mapped += part;
    }
    *host_path = mapped;
    return true;
}

SceUID sceIoOpen(const char* file, int flags, int mode) {
    (void)mode; // files are only read
    if (file == nullptr || flags != PSP_O_RDONLY) {
        return -EINVAL;
    }
    const std::lock_guard<std::mutex> lock(io_mutex);
    int slot = -1;
    for (int i = 0; i < IO_MAX_OPEN && slot < 0; ++i) {
        if (!io_files[i].used) {
            slot = i;
        }
    }
    if (slot < 0) {
        return -EMFILE;
    }
    const auto served = io_served.find(file);
    if (served != io_served.end()) {
        io_files[slot] = IoFile{true, -1, served->second, 0};
        return slot + 1;
    }
    std::string host_path;
    if (!io_map_path(file, &host_path)) {
        return -ENOENT;
    }
    // Not blocking on a FIFO or device; only regular files are opened.
    const int host_fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (host_fd < 0) {
        return -errno;
    }
    struct stat info = {};
    if (fstat(host_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(host_fd);
        return -EISDIR;
    }
    fcntl(host_fd, F_SETFL, fcntl(host_fd, F_GETFL) & ~O_NONBLOCK);
    io_files[slot] = IoFile{true, host_fd, nullptr, 0};
    return slot + 1;
}

static IoFile* io_file(SceUID fd) {
    if (fd < 1 || fd > IO_MAX_OPEN || !io_files[fd - 1].used) {
        return nullptr;
    }
    return &io_files[fd - 1];
}

int sceIoRead(SceUID fd, void* data, SceSize size) {
    const std::lock_guard<std::mutex> lock(io_mutex);
    IoFile* file = io_file(fd);
    if (file == nullptr) {
        return -EBADF;
    }
    if (data == nullptr && size > 0) {
        return -EFAULT;
    }
    // The count of bytes read must fit the result.
    const size_t wanted = size > (SceSize)INT_MAX ? (size_t)INT_MAX : (size_t)size;
    if (file->memory != nullptr) {
        const size_t left = file->memory->size() - file->offset;
        const size_t n = wanted < left ? wanted : left;
        if (n > 0) {
            memcpy(data, file->memory->data() + file->offset, n);
        }
        file->offset += n;
        return (int)n;
    }
    size_t total = 0;
    while (total < wanted) {
        const ssize_t got = read(file->host_fd, static_cast<char*>(data) + total, wanted - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return total > 0 ? (int)total : -errno;
        }
        if (got == 0) {
            break;
        }
        total += (size_t)got;
    }
    return (int)total;
}

int sceIoClose(SceUID fd) {
    const std::lock_guard<std::mutex> lock(io_mutex);
    IoFile* file = io_file(fd);
    if (file == nullptr) {
        return -EBADF;
    }
    if (file->memory == nullptr) {
        close(file->host_fd);
    }
    *file = IoFile{false, -1, nullptr, 0};
    return 0;
}

bool io_host_path(const char* path, std::string* host_path) {
    return path != nullptr && io_map_path(path, host_path);
}

void host_file_serve(const char* path, const void* bytes, size_t size) {
    const unsigned char* first = static_cast<const unsigned char*>(bytes);
    IoBytes copy = std::make_shared<const std::vector<unsigned char>>(
        first, first + (bytes != nullptr ? size : 0));
    const std::lock_guard<std::mutex> lock(io_mutex);
    io_served[path] = std::move(copy);
}
