/*
 * Writes the picture through libpng into a ".part" file beside the target, which gets the target's
 * name only once it is complete. A failure on the way discards the partial file and hands the
 * cause back in errno.
 */
#include "platform/headless/capture.h"

#include <errno.h>

#if !ZELTO_HEADLESS_PNG

// Built without libpng: there is no picture to write, and the caller reports that.
bool capture_write_png(const char*, const void*, int) {
    errno = ENOTSUP;
    return false;
}

#else

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/common/out_file.h"

#define CAPTURE_WIDTH 480
#define CAPTURE_HEIGHT 272

// Kept free of C++ objects: libpng reports errors by longjmp.
static bool capture_write_file(FILE* file, const unsigned char* pixels, int stride) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // One row buffer shared by every call, so two captures must not run at once.
    static unsigned char row[CAPTURE_WIDTH * 3];
    // An error in a libpng call below jumps back here with a nonzero value. png and info do not
    // change after this point, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, CAPTURE_WIDTH, CAPTURE_HEIGHT, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < CAPTURE_HEIGHT; ++y) {
        for (int x = 0; x < CAPTURE_WIDTH; ++x) {
            // stride counts pixels of four bytes: at stride 512, column 1 of row 1 starts at byte
            // 2052.
            const unsigned char* pixel =
                pixels != nullptr ? pixels + ((size_t)y * (size_t)stride + (size_t)x) * 4u
                                  : nullptr;
            row[x * 3 + 0] = pixel != nullptr ? pixel[0] : 0;
            row[x * 3 + 1] = pixel != nullptr ? pixel[1] : 0;
            row[x * 3 + 2] = pixel != nullptr ? pixel[2] : 0;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool capture_write_png(const char* path, const void* buffer, int stride) {
    char temporary[4096] = {};
    // snprintf returns the length it needed, so a path over 4090 characters is refused rather than
    // cut short to another name.
    if (snprintf(temporary, sizeof temporary, "%s.part", path) >= (int)sizeof temporary) {
        errno = ENAMETOOLONG;
        return false;
    }
    OutFile out = {nullptr, 0, 0};
    if (!out_file_create(temporary, &out)) {
        return false;
    }
    // Cleared because libpng can fail without setting errno; a stale value would otherwise be
    // reported in place of EIO.
    errno = 0;
    if (!capture_write_file(out.file, static_cast<const unsigned char*>(buffer), stride)) {
        const int failure = errno != 0 ? errno : EIO;
        out_file_discard(&out, temporary);
        errno = failure;
        return false;
    }
    if (!out_file_finish(&out, temporary, path)) {
        // Kept across the discard, whose own calls may change errno.
        const int failure = errno;
        out_file_discard(&out, temporary);
        errno = failure;
        return false;
    }
    return true;
}

#endif
