// Console paths on the host, for the host's own use (replays hash the disc's level files), and
// the memory stick's faults as the host's settings arm them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// The host path of a console path such as "umd0:/resources/levels"; false for a null path, an
// unknown or unmapped device, or a path that climbs above its device's folder.
bool io_host_path(const char* path, std::string* host_path);

// The errors a fault on the memory stick may give, by their names ("EIO", "ENOSPC", ...).
typedef struct IoFaultError_st {
    const char* name;
    int value; // the positive errno value
} IoFaultError;
const std::vector<IoFaultError>& io_fault_errors(void);

// As host_io_fault_at; announced: the fault says on standard error, when it strikes first,
// which call it struck and what it did (for ZELTO_IO_FAULT, where no test is watching).
void io_fault_arm(uint64_t call, int error, bool onwards, bool announced);
// At the program's end, for ZELTO_IO_FAULT: when its call was never made, says so, with the
// count of calls made, so that a walk over every call knows where the run's calls end.
void io_fault_report_end(void);

// The bytes the host serves at exactly this console path (host_file_serve) now; null when it
// serves none there.
std::shared_ptr<const std::vector<unsigned char>> io_served_file(const char* path);

// Writes size bytes as a new file at the console path: made with O_CREAT | O_EXCL, so that
// whatever is at path (a link planted there, a file left over) is never written through, and
// closed, so on the stick. 0, or a negative errno value.
int io_write_new_file(const char* path, const void* data, size_t size);
