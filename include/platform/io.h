// Console file services: open, read and close.
//
// A backend must guarantee:
// - "umd0:/..." and "ms0:/..." name files under the folders the host maps those devices to; a
//   path without a device prefix is a host path;
// - a path that leaves its mapped folder through "..", or names an unknown device, fails to open;
// - sceIoOpen gives a negative descriptor when the file cannot be opened;
// - sceIoRead returns the number of bytes read (fewer at the end of the file), negative on error.
#pragma once

#include "platform/kernel.h"

#define PSP_O_RDONLY 0x0001

SceUID sceIoOpen(const char* file, int flags, int mode);
int sceIoRead(SceUID fd, void* data, SceSize size);
int sceIoClose(SceUID fd);
