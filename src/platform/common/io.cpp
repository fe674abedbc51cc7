// Files. "umd0:/" is the game disc: $ZELTO_UMD0, else the disc folder beside the program, else
// the installed one (<program dir>/../share/zelto/disc). "ms0:/" is the memory stick:
// $ZELTO_MS0, else the backend's own folder (the window's is in the user's data folder; headless
// has none). A path without a device is a host path. Only the memory stick is written. The host
// may serve a console path from memory instead (host_file_serve), and may make a call on the
// memory stick fail or end the program, to try what a failing stick leaves (host_io_fault_at).
#include "platform/io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/host_fail.h"
#include "platform/common/host_options.h"
#include "platform/common/io_host.h"
#include "platform/host.h"

#define IO_MAX_OPEN 64
// What opening a pipe, a device or a socket as a file gives (a folder gives -EISDIR).
#define IO_NOT_A_FILE (-ENOTSUP)

typedef std::shared_ptr<const std::vector<unsigned char>> IoBytes;

typedef struct IoFile_st {
    bool used;
    int host_fd;    // only meaningful while used, not a folder and without memory
    bool written;   // opened for writing: its close waits for the disk
    DIR* folder;    // a folder being listed (sceIoDopen); null for a file
    IoBytes memory; // a file served from memory (host_file_serve); null for a host file
    size_t offset;  // only meaningful with memory
    bool stick;     // on the memory stick: its calls are counted for host_io_fault_at
} IoFile;

typedef enum IoDevice_e {
    IO_DEVICE_HOST,
    IO_DEVICE_DISC,
    IO_DEVICE_STICK,
} IoDevice;

static std::mutex io_mutex;
static IoFile io_files[IO_MAX_OPEN];
// By console path, as given; looked up without making a string (no frame of play allocates).
static std::map<std::string, IoBytes, std::less<>> io_served;

// The fault on the memory stick (host_io_fault_at, ZELTO_IO_FAULT). While none is armed a call
// only reads io_fault_armed.
static std::atomic<bool> io_fault_armed{false};
// Counted since it was armed. 32 bits, which a 32-bit MIPS core counts without a lock (a walk
// makes a few hundred calls; ZELTO_IO_FAULT names at most call 2^32 - 1).
static std::atomic<uint32_t> io_fault_calls{0};
static std::atomic<bool> io_fault_has_struck{false};
static uint64_t io_fault_call = 0; // the call that fails; 0: none, only counting
static int io_fault_error = 0;     // a positive errno value, or HOST_IO_DIES
static bool io_fault_onwards = false;
static bool io_fault_announced = false; // says on standard error when it strikes

static const char* io_fault_error_name(int error) {
    for (const IoFaultError& known : io_fault_errors()) {
        if (known.value == error) {
            return known.name;
        }
    }
    return "an error";
}

static void io_fault_say(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void io_fault_say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    host_fail_say(format, args);
    va_end(args);
    fflush(stderr);
}

// The counted call numbered `call` is the fault's, or one after it in a fault that stays: fails
// with the negative errno value, or the process ends here.
[[gnu::noinline]] static int io_fault_strike(uint64_t call, const char* service, const char* path) {
    const bool first = !io_fault_has_struck.exchange(true);
    const char* const space = path[0] != '\0' ? " " : "";
    if (io_fault_announced && first && io_fault_error == HOST_IO_DIES) {
        io_fault_say("ZELTO_IO_FAULT: call %" PRIu64 " on the memory stick, %s%s%s: the program "
                     "is killed there",
                     call, service, space, path);
    } else if (io_fault_announced && first) {
        io_fault_say("ZELTO_IO_FAULT: call %" PRIu64 " on the memory stick, %s%s%s, fails with "
                     "%s (%s)%s",
                     call, service, space, path, io_fault_error_name(io_fault_error),
                     strerror(io_fault_error),
                     io_fault_onwards ? ", and so does every call after it" : "");
    }
    if (io_fault_error == HOST_IO_DIES) {
        // As a pulled plug: nothing after this call runs, nothing is flushed or closed.
        kill(getpid(), SIGKILL);
        _exit(128 + SIGKILL);
    }
    return -io_fault_error;
}

// Counts a call on the memory stick: 0 to go on with it, else what it returns without doing
// anything.
static inline int io_fault_check(const char* service, const char* path) {
    if (!io_fault_armed.load(std::memory_order_acquire)) {
        return 0;
    }
    const uint64_t call = (uint64_t)io_fault_calls.fetch_add(1) + 1;
    if (io_fault_call == 0 || call < io_fault_call || (call > io_fault_call && !io_fault_onwards)) {
        return 0;
    }
    return io_fault_strike(call, service, path != nullptr ? path : "");
}

static bool io_is_directory(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A pipe, a device or a socket at the path itself: neither a file, a folder nor a link.
static bool io_is_other_than_a_file(const std::string& path) {
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) &&
           !S_ISLNK(info.st_mode);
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

// Makes the folder and the folders above it that are missing, private to the user.
static void io_make_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

// The memory stick's folder; empty when there is none. The backend's own folder is made when
// first needed; a folder the user named must be there already, as a stick must be inserted.
static std::string io_stick_root(bool for_writing) {
    if (const char* stick = host_env("ZELTO_MS0")) {
        return stick;
    }
    const std::string folder = backend_memory_stick_folder();
    if (!folder.empty() && for_writing && !io_is_directory(folder)) {
        io_make_folders(folder);
    }
    return folder;
}

// The host path for a console path; false for an unknown or unmapped device, or a path that
// climbs above its device's folder. ".." is resolved on the path's text alone.
static bool io_map_path(const std::string& path, std::string* host_path, IoDevice* device_kind,
                        bool for_writing) {
    const size_t colon = path.find(':');
    const size_t slash = path.find('/');
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon)) {
        *host_path = path;
        *device_kind = IO_DEVICE_HOST;
        return !path.empty();
    }
    const std::string device = path.substr(0, colon);
    std::string root;
    if (device == "umd0") {
        root = io_disc_root();
        *device_kind = IO_DEVICE_DISC;
    } else if (device == "ms0") {
        root = io_stick_root(for_writing);
        if (root.empty()) {
            return false;
        }
        *device_kind = IO_DEVICE_STICK;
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

// A path that is written to: only on the memory stick, and never its folder itself.
static int io_map_for_writing(const char* path, std::string* host_path) {
    IoDevice device = IO_DEVICE_HOST;
    if (path == nullptr) {
        return -EINVAL;
    }
    if (!io_map_path(path, host_path, &device, true)) {
        return -ENOENT;
    }
    if (device != IO_DEVICE_STICK) {
        return device == IO_DEVICE_DISC ? -EROFS : -EACCES;
    }
    return 0;
}

// With io_mutex held: a free slot, or -1.
static int io_free_slot(void) {
    for (int i = 0; i < IO_MAX_OPEN; ++i) {
        if (!io_files[i].used) {
            return i;
        }
    }
    return -1;
}

SceUID sceIoOpen(const char* file, int flags, int mode) {
    if (file == nullptr) {
        return -EINVAL;
    }
    const int access = flags & PSP_O_RDWR;
    const int known = PSP_O_RDWR | PSP_O_APPEND | PSP_O_CREAT | PSP_O_TRUNC | PSP_O_EXCL;
    // Creating or emptying a file needs write access.
    if (access == 0 || (flags & ~known) != 0 ||
        (access == PSP_O_RDONLY && (flags & (PSP_O_CREAT | PSP_O_TRUNC | PSP_O_APPEND)) != 0)) {
        return -EINVAL;
    }
    const bool writing = access != PSP_O_RDONLY;
    if (!writing) {
        const std::lock_guard<std::mutex> lock(io_mutex);
        const auto served = io_served.find(file);
        if (served != io_served.end()) {
            const int slot = io_free_slot();
            if (slot < 0) {
                return -EMFILE;
            }
            io_files[slot] = IoFile{true, -1, false, nullptr, served->second, 0, false};
            return slot + 1;
        }
    }
    std::string host_path;
    IoDevice device = IO_DEVICE_STICK;
    if (writing) {
        const int refused = io_map_for_writing(file, &host_path);
        if (refused < 0) {
            return refused;
        }
    } else if (!io_map_path(file, &host_path, &device, false)) {
        return -ENOENT;
    }
    const bool stick = device == IO_DEVICE_STICK;
    const int fault = stick ? io_fault_check("sceIoOpen", file) : 0;
    if (fault < 0) {
        return fault;
    }
    const std::lock_guard<std::mutex> lock(io_mutex);
    const int slot = io_free_slot();
    if (slot < 0) {
        return -EMFILE;
    }
    // Not blocking on a FIFO or device; only regular files are opened. A file written is never
    // reached through a link at its name.
    int host_flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    host_flags |= access == PSP_O_RDONLY ? O_RDONLY : (access == PSP_O_WRONLY ? O_WRONLY : O_RDWR);
    if (writing) {
        host_flags |= O_NOFOLLOW;
        host_flags |= (flags & PSP_O_APPEND) != 0 ? O_APPEND : 0;
        host_flags |= (flags & PSP_O_CREAT) != 0 ? O_CREAT : 0;
        host_flags |= (flags & PSP_O_EXCL) != 0 ? O_EXCL : 0;
    }
    const int host_fd = open(host_path.c_str(), host_flags, (mode_t)(mode & 0777));
    if (host_fd < 0) {
        // A pipe without a reader, or a socket, when opened for writing.
        const int error = errno;
        return error == ENXIO && io_is_other_than_a_file(host_path) ? IO_NOT_A_FILE : -error;
    }
    struct stat info = {};
    if (fstat(host_fd, &info) != 0) {
        const int error = errno;
        close(host_fd);
        return -error;
    }
    if (!S_ISREG(info.st_mode)) {
        close(host_fd);
        return S_ISDIR(info.st_mode) ? -EISDIR : IO_NOT_A_FILE;
    }
    fcntl(host_fd, F_SETFL, fcntl(host_fd, F_GETFL) & ~O_NONBLOCK);
    // Emptied only once it is known to be a plain file.
    if (writing && (flags & PSP_O_TRUNC) != 0 && ftruncate(host_fd, 0) != 0) {
        const int error = errno;
        close(host_fd);
        return -error;
    }
    io_files[slot] = IoFile{true, host_fd, writing, nullptr, nullptr, 0, stick};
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
    if (file == nullptr || file->folder != nullptr) {
        return -EBADF;
    }
    if (data == nullptr && size > 0) {
        return -EFAULT;
    }
    const int fault = file->stick ? io_fault_check("sceIoRead", "") : 0;
    if (fault < 0) {
        return fault;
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

int sceIoWrite(SceUID fd, const void* data, SceSize size) {
    const std::lock_guard<std::mutex> lock(io_mutex);
    const IoFile* file = io_file(fd);
    if (file == nullptr || file->folder != nullptr || !file->written) {
        return -EBADF;
    }
    if (data == nullptr && size > 0) {
        return -EFAULT;
    }
    const int fault = file->stick ? io_fault_check("sceIoWrite", "") : 0;
    if (fault < 0) {
        return fault;
    }
    const size_t wanted = size > (SceSize)INT_MAX ? (size_t)INT_MAX : (size_t)size;
    size_t total = 0;
    while (total < wanted) {
        const ssize_t put =
            write(file->host_fd, static_cast<const char*>(data) + total, wanted - total);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return total > 0 ? (int)total : -errno;
        }
        total += (size_t)put;
    }
    return (int)total;
}

int sceIoClose(SceUID fd) {
    const std::lock_guard<std::mutex> lock(io_mutex);
    IoFile* file = io_file(fd);
    if (file == nullptr || file->folder != nullptr) {
        return -EBADF;
    }
    if (file->memory != nullptr) {
        *file = IoFile{false, -1, false, nullptr, nullptr, 0, false};
        return 0;
    }
    // A close that fails still frees its descriptor; what was written may not be on the stick.
    int result = file->stick ? io_fault_check("sceIoClose", "") : 0;
    // A file written is on the stick before its close returns: a rename that follows cannot put
    // an empty or partial file in the place of a whole one, whatever happens to the host.
    if (result == 0 && file->written && fsync(file->host_fd) != 0) {
        result = -errno;
    }
    if (close(file->host_fd) != 0 && result == 0 && errno != EINTR) {
        result = -errno;
    }
    *file = IoFile{false, -1, false, nullptr, nullptr, 0, false};
    return result;
}

int sceIoMkdir(const char* dir, int mode) {
    std::string host_path;
    const int refused = io_map_for_writing(dir, &host_path);
    if (refused < 0) {
        return refused;
    }
    const int fault = io_fault_check("sceIoMkdir", dir);
    if (fault < 0) {
        return fault;
    }
    return mkdir(host_path.c_str(), (mode_t)(mode & 0777)) == 0 ? 0 : -errno;
}

// Makes a change of the folder's entries durable.
static void io_sync_folder_of(const std::string& host_path) {
    const size_t slash = host_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : host_path.substr(0, slash == 0 ? 1 : slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int sceIoRename(const char* oldname, const char* newname) {
    std::string old_path;
    std::string new_path;
    int refused = io_map_for_writing(oldname, &old_path);
    if (refused == 0) {
        refused = io_map_for_writing(newname, &new_path);
    }
    if (refused < 0) {
        return refused;
    }
    const int fault = io_fault_check("sceIoRename", oldname);
    if (fault < 0) {
        return fault;
    }
    struct stat info = {};
    if (lstat(old_path.c_str(), &info) != 0) {
        return -errno;
    }
    // Only a name moves: a link, a pipe or a device at the old name (one set aside) is never
    // opened. A folder stays.
    if (S_ISDIR(info.st_mode)) {
        return -EISDIR;
    }
    // A folder or anything but a file (or a link, which is replaced) at the new name is kept.
    if (lstat(new_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? -EISDIR : -EEXIST;
    }
    if (rename(old_path.c_str(), new_path.c_str()) != 0) {
        return -errno;
    }
    io_sync_folder_of(new_path);
    return 0;
}

int sceIoRemove(const char* file) {
    std::string host_path;
    const int refused = io_map_for_writing(file, &host_path);
    if (refused < 0) {
        return refused;
    }
    const int fault = io_fault_check("sceIoRemove", file);
    if (fault < 0) {
        return fault;
    }
    struct stat info = {};
    if (lstat(host_path.c_str(), &info) != 0) {
        return -errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return -EISDIR;
    }
    if (unlink(host_path.c_str()) != 0) {
        return -errno;
    }
    io_sync_folder_of(host_path);
    return 0;
}

SceUID sceIoDopen(const char* dirname) {
    if (dirname == nullptr) {
        return -EINVAL;
    }
    std::string host_path;
    IoDevice device = IO_DEVICE_HOST;
    if (!io_map_path(dirname, &host_path, &device, false)) {
        return -ENOENT;
    }
    const bool stick = device == IO_DEVICE_STICK;
    const int fault = stick ? io_fault_check("sceIoDopen", dirname) : 0;
    if (fault < 0) {
        return fault;
    }
    const std::lock_guard<std::mutex> lock(io_mutex);
    const int slot = io_free_slot();
    if (slot < 0) {
        return -EMFILE;
    }
    DIR* folder = opendir(host_path.c_str());
    if (folder == nullptr) {
        return -errno;
    }
    io_files[slot] = IoFile{true, -1, false, folder, nullptr, 0, stick};
    return slot + 1;
}

static ScePspDateTime io_date_time(const struct timespec& when) {
    struct tm parts = {};
    const time_t seconds = when.tv_sec;
    gmtime_r(&seconds, &parts);
    return ScePspDateTime{
        (unsigned short)(parts.tm_year + 1900), (unsigned short)(parts.tm_mon + 1),
        (unsigned short)parts.tm_mday,          (unsigned short)parts.tm_hour,
        (unsigned short)parts.tm_min,           (unsigned short)parts.tm_sec,
        (unsigned int)(when.tv_nsec / 1000)};
}

int sceIoDread(SceUID fd, SceIoDirent* dir) {
    const std::lock_guard<std::mutex> lock(io_mutex);
    IoFile* file = io_file(fd);
    if (file == nullptr || file->folder == nullptr) {
        return -EBADF;
    }
    if (dir == nullptr) {
        return -EFAULT;
    }
    const int fault = file->stick ? io_fault_check("sceIoDread", "") : 0;
    if (fault < 0) {
        return fault;
    }
    for (;;) {
        errno = 0;
        const struct dirent* entry = readdir(file->folder);
        if (entry == nullptr) {
            return errno != 0 ? -errno : 0;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0 ||
            strlen(entry->d_name) >= sizeof dir->d_name) {
            continue;
        }
        *dir = SceIoDirent{};
        memcpy(dir->d_name, entry->d_name, strlen(entry->d_name) + 1);
        struct stat info = {};
        if (fstatat(dirfd(file->folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            const unsigned int kind = S_ISDIR(info.st_mode)   ? FIO_S_IFDIR
                                      : S_ISLNK(info.st_mode) ? FIO_S_IFLNK
                                      : S_ISREG(info.st_mode) ? FIO_S_IFREG
                                                              : 0;
            dir->d_stat.st_mode = kind | (unsigned int)(info.st_mode & 0777);
            dir->d_stat.st_size = (int64_t)info.st_size;
            dir->d_stat.st_create = io_date_time(info.st_ctim);
            dir->d_stat.st_access = io_date_time(info.st_atim);
            dir->d_stat.st_modify = io_date_time(info.st_mtim);
        }
        return 1;
    }
}

int sceIoDclose(SceUID fd) {
    const std::lock_guard<std::mutex> lock(io_mutex);
    IoFile* file = io_file(fd);
    if (file == nullptr || file->folder == nullptr) {
        return -EBADF;
    }
    const int fault = file->stick ? io_fault_check("sceIoDclose", "") : 0;
    closedir(file->folder);
    *file = IoFile{false, -1, false, nullptr, nullptr, 0, false};
    return fault;
}

bool io_host_path(const char* path, std::string* host_path) {
    IoDevice device = IO_DEVICE_HOST;
    return path != nullptr && io_map_path(path, host_path, &device, false);
}

void host_file_serve(const char* path, const void* bytes, size_t size) {
    const unsigned char* first = static_cast<const unsigned char*>(bytes);
    IoBytes copy = std::make_shared<const std::vector<unsigned char>>(
        first, first + (bytes != nullptr ? size : 0));
    const std::lock_guard<std::mutex> lock(io_mutex);
    io_served[path] = std::move(copy);
}

const std::vector<IoFaultError>& io_fault_errors(void) {
    static const std::vector<IoFaultError> errors = {
        {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"EDQUOT", EDQUOT},
        {"EACCES", EACCES}, {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EEXIST", EEXIST},
        {"EBUSY", EBUSY},   {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM}, {"EFBIG", EFBIG},
    };
    return errors;
}

void io_fault_arm(uint64_t call, int error, bool onwards, bool announced) {
    io_fault_armed.store(false, std::memory_order_release);
    io_fault_calls.store(0);
    io_fault_has_struck.store(false);
    io_fault_call = call;
    io_fault_error = error;
    io_fault_onwards = onwards;
    io_fault_announced = announced;
    io_fault_armed.store(true, std::memory_order_release);
}

void io_fault_report_end(void) {
    if (io_fault_armed.load(std::memory_order_acquire) && io_fault_announced &&
        !io_fault_has_struck.load()) {
        io_fault_say("ZELTO_IO_FAULT: call %" PRIu64 " was never made; the run made %" PRIu64
                     " calls on the memory stick",
                     io_fault_call, (uint64_t)io_fault_calls.load());
    }
}

void host_io_fault_at(uint64_t call, int error, bool onwards) {
    io_fault_arm(call, error > 0 || error == HOST_IO_DIES ? error : EIO, onwards, false);
}

void host_io_fault_off(void) {
    io_fault_armed.store(false, std::memory_order_release);
}

uint64_t host_io_calls(void) {
    return io_fault_calls.load();
}

bool host_io_fault_struck(void) {
    return io_fault_has_struck.load();
}

IoBytes io_served_file(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(io_mutex);
    const auto served = io_served.find(path);
    return served != io_served.end() ? served->second : nullptr;
}

int io_write_new_file(const char* path, const void* data, size_t size) {
    const SceUID fd = sceIoOpen(path, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_EXCL, 0666);
    if (fd < 0) {
        return fd;
    }
    const char* bytes = (const char*)data;
    size_t done = 0;
    int result = 0;
    while (done < size && result == 0) {
        const size_t chunk = std::min(size - done, (size_t)(1u << 20));
        const int put = sceIoWrite(fd, bytes + done, (SceSize)chunk);
        if (put <= 0) {
            result = put < 0 ? put : -EIO;
        } else {
            done += (size_t)put;
        }
    }
    const int closed = sceIoClose(fd);
    return result != 0 ? result : closed;
}
