// Console file services: files opened, read, written and closed; folders made and listed; files
// renamed and removed.
//
// A backend must guarantee:
// - "umd0:/..." and "ms0:/..." name files under the folders the host maps those devices to; a
//   path without a device prefix is a host path;
// - a path that leaves its mapped folder through "..", or names an unknown device, fails;
// - sceIoOpen gives a negative descriptor when the file cannot be opened;
// - sceIoRead returns the number of bytes read (fewer at the end of the file), negative on error;
// - only the memory stick is written: opening for writing, sceIoMkdir, sceIoRename and
//   sceIoRemove on the disc or a host path fail;
// - a file opened for writing is never reached through a link at its own name;
// - sceIoOpen opens only files: a folder fails with -EISDIR, and a pipe, a device or a socket
//   with -ENOTSUP, at once (a pipe without a writer does not hold the caller up);
// - sceIoClose of a file written returns once its bytes are on the stick, negative (-ENOSPC,
//   -EIO) when they could not all be kept;
// - sceIoRename puts a file in the place of another at once, on the same device: a reader sees
//   either the old file or the new one, never part of either, and the change is on the stick when
//   it returns; a folder is never moved, while anything else at the old name is moved as it is
//   (a pipe or a device set aside is not opened);
// - sceIoDread gives the folder's entries, "." and ".." left out, returning 1 for each, 0 after
//   the last, negative on error.
// Every failure is a negative errno value.
#pragma once

#include <stdint.h>

#include "platform/kernel.h"

#define PSP_O_RDONLY 0x0001
#define PSP_O_WRONLY 0x0002
#define PSP_O_RDWR 0x0003
#define PSP_O_APPEND 0x0100
#define PSP_O_CREAT 0x0200
#define PSP_O_TRUNC 0x0400
#define PSP_O_EXCL 0x0800

// The kind of an entry, in SceIoStat.st_mode.
#define FIO_S_IFMT 0xF000
#define FIO_S_IFLNK 0x4000
#define FIO_S_IFDIR 0x1000
#define FIO_S_IFREG 0x2000

typedef struct ScePspDateTime_st {
    unsigned short year;
    unsigned short month;
    unsigned short day;
    unsigned short hour;
    unsigned short minute;
    unsigned short second;
    unsigned int microsecond;
} ScePspDateTime;

typedef struct SceIoStat_st {
    unsigned int st_mode; // FIO_S_IF... and the permission bits
    unsigned int st_attr;
    int64_t st_size; // bytes
    // Created, last read, last changed, in UTC. (Not st_ctime and the like: the C library's
    // <sys/stat.h> takes those names for macros.)
    ScePspDateTime st_create;
    ScePspDateTime st_access;
    ScePspDateTime st_modify;
    unsigned int st_private[6];
} SceIoStat;

typedef struct SceIoDirent_st {
    SceIoStat d_stat;
    char d_name[256]; // the entry's name, without its folder
    void* d_private;
    int dummy;
} SceIoDirent;

SceUID sceIoOpen(const char* file, int flags, int mode);
int sceIoRead(SceUID fd, void* data, SceSize size);
int sceIoWrite(SceUID fd, const void* data, SceSize size);
int sceIoClose(SceUID fd);

int sceIoMkdir(const char* dir, int mode);
int sceIoRename(const char* oldname, const char* newname);
int sceIoRemove(const char* file);

SceUID sceIoDopen(const char* dirname);
int sceIoDread(SceUID fd, SceIoDirent* dir);
int sceIoDclose(SceUID fd);
