// Pictures of shown frames as PNG files.
#pragma once

// Writes columns 0-479 of rows 0-271 of the buffer (rows stride pixels apart, bytes red, green,
// blue, alpha) as an 8-bit RGB PNG of 480 x 272, the picture the display shows (it ignores
// alpha). A null buffer writes black. The file appears whole or not at all; false with errno
// set on failure.
bool capture_write_png(const char* path, const void* buffer, int stride);
