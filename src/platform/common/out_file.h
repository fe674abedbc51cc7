// The files the host writes (the replay being recorded, frame hashes, the audio log, captures).
// Each is a new file of this program's own: never an existing file written over, never a link
// followed. A link planted at one of these names (run.replay.part -> someone's file) is replaced
// by the new file, and the file it points to is left as it was.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <string>

typedef struct OutFile_st {
    FILE* file;   // null while none is open
    dev_t device; // the file made, to tell whether it is still the one at its name
    ino_t inode;
} OutFile;

// Makes a new, empty file at path and opens it for writing (close-on-exec). It is made under a
// name of its own in the same folder (O_CREAT | O_EXCL | O_NOFOLLOW) and renamed to path, so a
// file or a link already there (one left by a killed run, or planted) is replaced, never written
// to or followed. A folder, device or pipe at path is refused (EISDIR, EEXIST). False with errno
// set.
bool out_file_create(const char* path, OutFile* out);

// For an output written whole before it is put in place (a tool's level file or picture): a
// new, empty file under a name of its own in path's folder (O_CREAT | O_EXCL | O_NOFOLLOW),
// named in *temporary, for out_file_finish to rename to path once it is complete. What is at
// path now must be nothing, a file or a link, else it is refused as out_file_create refuses it.
bool out_file_begin(const char* path, OutFile* out, std::string* temporary);

// Why what is at path cannot be replaced by a new file, in words for a message ("is a folder",
// "is a device", "is a pipe (FIFO)", "is a socket"); null when it can: nothing, a file or a
// link.
const char* out_file_refusal(const char* path);

// path and other name the same file (after links): the same name, a hard link, or a symbolic
// link to it. False when either does not exist.
bool out_file_same_file(const char* path, const char* other);

// As out_file_create, for an output written as the run goes, whose name the user gave: a
// terminal, pipe or device at path (/dev/null, /dev/tty) is written into as it is, and a link is
// followed only to the program's own standard output or error (/dev/stdout, shared with it as
// 2>&1 would) or to a pipe (/dev/fd/N of a shell's process substitution).
bool out_file_open(const char* path, OutFile* out);

// Whether out_file_open would write into what is at path as it is (a terminal, pipe, socket or
// device, or a link to the program's standard output or error or to a pipe), rather than make a
// new file there.
bool out_file_is_stream(const char* path);

// Closes the file; false (errno set) when its last bytes could not be written.
bool out_file_close(OutFile* out);

// Closes the file made at temporary and renames it to path: the output is whole. Refused when
// temporary is no longer the file made (ESTALE: another program replaced it), or when path is
// a folder, device or pipe (EISDIR, EEXIST). On failure the file stays at temporary.
bool out_file_finish(OutFile* out, const char* temporary, const char* path);

// Closes the file, if open, and removes temporary if it is still the file made.
void out_file_discard(OutFile* out, const char* temporary);
