// zelto-sprite: converts artists' PNG pictures to the game's sprite files and back.
//
//   zelto-sprite pack IN.png OUT.sprite     any PNG to straight-alpha RGBA sprite
//   zelto-sprite unpack IN.sprite OUT.png   a sprite back to an RGBA PNG (lossless)
//   zelto-sprite info FILE.sprite...        the size of each sprite
//
// A sprite file is the width and the height as little-endian signed 32-bit integers, then
// width x height pixels, top row first, each the bytes red, green, blue, alpha.
//
// Errors name the file and what is wrong and exit with status 1 (2 for a wrong command line).
// Output goes to a file of its own beside the target, renamed over it only once it is complete,
// so a failed run leaves no partial file. An output that is the input (by name, hard link or
// symbolic link), a folder, a device or a pipe is refused before anything is written; a
// symbolic link at the output is replaced, and the file it points to left as it was.
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graphics/sprite.h"
#include "tools/common/tool_files.h"

// Two 4-byte integers, width then height.
#define SPRITE_HEADER_BYTES 8
#define PIXEL_BYTES 4

typedef struct Image_st {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgba; // width * height * 4 bytes, top row first
} Image;

static const char* program = "zelto-sprite";

// Every failure goes through here as one line on stderr: program, file, then what is wrong. The
// texts are therefore phrased to follow a file name, like "is not a PNG file".
static void report(const std::string& file, const std::string& what) {
    fprintf(stderr, "%s: %s: %s\n", program, file.c_str(), what.c_str());
}

// Takes 64-bit values so that any size read from a file can be shown as it is, negative ones
// included.
static std::string size_text(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// ------------------------------------------------------------------ writing without leftovers

// The output's file, under a name of its own in the target's folder (tool_files.h), after the
// checks made before anything is written: the output is none of the inputs, and no folder,
// device or pipe.
static bool output_open(ToolOutput* output, const std::string& target, const std::string& input) {
    std::string error;
    if (!tool_output_allowed(target, {input}, &error)) {
        report(target, error);
        return false;
    }
    if (!tool_output_begin(output, target, &error)) {
        report(target, std::string("cannot be created: ") + strerror(errno));
        return false;
    }
    return true;
}

// Checked first, before the input is read: a slip that names the input as the output is told
// at once.
static bool output_may_be(const std::string& target, const std::string& input) {
    std::string error;
    if (!tool_output_allowed(target, {input}, &error)) {
        report(target, error);
        return false;
    }
    return true;
}

static void output_abandon(ToolOutput* output) {
    tool_output_abandon(output);
}

static bool output_commit(ToolOutput* output) {
    std::string error;
    if (!tool_output_commit(output, &error)) {
        report(output->path, error);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ PNG

typedef struct PngErrors_st {
    // Filled by the setjmp in the decode or encode function; libpng must not be called through
    // that function's handlers after it has returned, as the jump would then have no frame to land
    // in.
    jmp_buf jump;
    char message[256];
} PngErrors;

// libpng requires that an error handler does not return. The message is copied first, cut to the
// buffer if needed, and the jump makes setjmp return 1 in the function that armed it.
static void png_on_error(png_structp png, png_const_charp message) {
    PngErrors* const errors = (PngErrors*)png_get_error_ptr(png);
    snprintf(errors->message, sizeof errors->message, "%s", message);
    longjmp(errors->jump, 1);
}

static void png_on_warning(png_structp, png_const_charp) {
    // Warnings (an odd colour profile, say) do not change the pixels we take.
}

// libpng reports errors by longjmp, so everything that must survive the jump lives in this
// record, owned by the caller, and nothing with a destructor lives in the function that jumps.
typedef struct PngRead_st {
    PngErrors errors;
    // png_load opens the file, creates png and info, and releases everything here whether decoding
    // succeeds or not. The record starts zeroed, so a pointer that was never set is null and can
    // go to free.
    FILE* file;
    png_structp png;
    png_infop info;
    uint32_t width;
    uint32_t height;
    uint8_t* pixels;
    png_bytep* rows;
    char refusal[128]; // set when the picture is readable but not usable as a sprite
} PngRead;

static bool png_read_decode(PngRead* read) {
    if (setjmp(read->errors.jump) != 0) {
        return false;
    }
    png_init_io(read->png, read->file);
    png_set_sig_bytes(read->png, 8);
    png_read_info(read->png, read->info);
    read->width = png_get_image_width(read->png, read->info);
    read->height = png_get_image_height(read->png, read->info);
    if (read->width > SPRITE_MAX_SIDE || read->height > SPRITE_MAX_SIDE) {
        snprintf(read->refusal, sizeof read->refusal, "%u x %u pixels is larger than %d x %d",
                 read->width, read->height, SPRITE_MAX_SIDE, SPRITE_MAX_SIDE);
        return false;
    }

    // Every kind of PNG becomes 8-bit RGBA with straight alpha. No gamma correction: the
    // stored values are the colours the artist chose.
    const png_byte color_type = png_get_color_type(read->png, read->info);
    const png_byte bit_depth = png_get_bit_depth(read->png, read->info);
    if (bit_depth == 16) {
        png_set_scale_16(read->png);
    }
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(read->png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(read->png);
    }
    const bool has_trns = png_get_valid(read->png, read->info, PNG_INFO_tRNS) != 0;
    if (has_trns) {
        png_set_tRNS_to_alpha(read->png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(read->png);
    }
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
        png_set_filler(read->png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(read->png);
    png_read_update_info(read->png, read->info);
    if (png_get_rowbytes(read->png, read->info) != (size_t)read->width * PIXEL_BYTES) {
        snprintf(read->refusal, sizeof read->refusal,
                 "has a pixel layout that cannot be made RGBA");
        return false;
    }

    const size_t row_bytes = (size_t)read->width * PIXEL_BYTES;
    read->pixels = (uint8_t*)malloc(row_bytes * read->height);
    read->rows = (png_bytep*)malloc(sizeof(png_bytep) * read->height);
    if (read->pixels == nullptr || read->rows == nullptr) {
        snprintf(read->refusal, sizeof read->refusal, "is too large to read into memory");
        return false;
    }
    for (uint32_t r = 0; r < read->height; ++r) {
        read->rows[r] = read->pixels + r * row_bytes;
    }
    png_read_image(read->png, read->rows);
    png_read_end(read->png, nullptr);
    return true;
}

static bool png_load(const std::string& path, Image* image) {
    PngRead read = {};
    read.file = fopen(path.c_str(), "rbe");
    if (read.file == nullptr) {
        report(path, std::string("cannot be opened: ") + strerror(errno));
        return false;
    }
    struct stat status = {};
    if (fstat(fileno(read.file), &status) == 0 && S_ISDIR(status.st_mode)) {
        report(path, "is a folder, not a PNG file");
        fclose(read.file);
        return false;
    }
    uint8_t signature[8] = {};
    if (fread(signature, 1, sizeof signature, read.file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        report(path, "is not a PNG file");
        fclose(read.file);
        return false;
    }
    read.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &read.errors, png_on_error, png_on_warning);
    read.info = read.png != nullptr ? png_create_info_struct(read.png) : nullptr;
    bool ok = read.info != nullptr && png_read_decode(&read);
    if (!ok) {
        if (read.refusal[0] != '\0') {
            report(path, read.refusal);
        } else if (read.png == nullptr || read.info == nullptr) {
            report(path, "cannot be read: out of memory");
        } else {
            report(path, std::string("is a broken PNG file: ") + read.errors.message);
        }
    } else {
        image->width = (int32_t)read.width;
        image->height = (int32_t)read.height;
        image->rgba.assign(read.pixels, read.pixels + (size_t)read.width * read.height * 4);
    }
    png_destroy_read_struct(read.png != nullptr ? &read.png : nullptr,
                            read.info != nullptr ? &read.info : nullptr, nullptr);
    free(read.pixels);
    free(read.rows);
    fclose(read.file);
    return ok;
}

typedef struct PngWrite_st {
    PngErrors errors;
    FILE* file;
    png_structp png;
    png_infop info;
    // The image and the row table belong to png_save and are only borrowed while encoding.
    const Image* image;
    png_bytep* rows;
} PngWrite;

static bool png_write_encode(PngWrite* write) {
    // As in reading, the jump target is set before any libpng call, and this function holds
    // nothing with a destructor.
    if (setjmp(write->errors.jump) != 0) {
        return false;
    }
    const Image* const image = write->image;
    png_init_io(write->png, write->file);
    png_set_IHDR(write->png, write->info, (uint32_t)image->width, (uint32_t)image->height, 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(write->png, write->info);
    png_write_image(write->png, write->rows);
    png_write_end(write->png, nullptr);
    return true;
}

static bool png_save(const std::string& path, const std::string& input, const Image& image) {
    if (image.width == 0 || image.height == 0) {
        report(path, "cannot hold a " + size_text(image.width, image.height) +
                         " sprite: a PNG has at least one pixel");
        return false;
    }
    ToolOutput output;
    if (!output_open(&output, path, input)) {
        return false;
    }
    std::vector<png_bytep> rows((size_t)image.height);
    for (int32_t r = 0; r < image.height; ++r) {
        rows[(size_t)r] =
            const_cast<png_bytep>(image.rgba.data()) + (size_t)r * (size_t)image.width * 4;
    }
    PngWrite write = {};
    write.file = output.out.file;
    write.image = &image;
    write.rows = rows.data();
    write.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &write.errors, png_on_error, png_on_warning);
    write.info = write.png != nullptr ? png_create_info_struct(write.png) : nullptr;
    const bool ok = write.info != nullptr && png_write_encode(&write);
    png_destroy_write_struct(write.png != nullptr ? &write.png : nullptr,
                             write.info != nullptr ? &write.info : nullptr);
    if (!ok) {
        report(path, std::string("cannot be written: ") +
                         (write.info != nullptr ? write.errors.message : "out of memory"));
        output_abandon(&output);
        return false;
    }
    return output_commit(&output);
}

// ------------------------------------------------------------------ sprite files

static int32_t decode_int32(const uint8_t* bytes) {
    return (int32_t)((uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
                     ((uint32_t)bytes[3] << 24));
}

static void encode_int32(int32_t value, uint8_t* bytes) {
    // Shifting the unsigned form is well defined for negative values too. 300 is written as 0x2c,
    // 0x01, 0, 0.
    const uint32_t bits = (uint32_t)value;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = (uint8_t)(bits >> (8 * i));
    }
}

// The same rules as the game's loader: a header, a size from 0 to 4096 on each side, and at
// least as many pixels as the size needs. Bytes after the pixels are counted in *trailing.
static bool sprite_file_load(const std::string& path, Image* image, int64_t* trailing) {
    FILE* const file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        report(path, std::string("cannot be opened: ") + strerror(errno));
        return false;
    }
    struct stat status = {};
    bool ok = fstat(fileno(file), &status) == 0;
    if (!ok || !S_ISREG(status.st_mode)) {
        report(path, ok && S_ISDIR(status.st_mode) ? "is a folder, not a sprite file"
                                                   : "is not a regular file");
        fclose(file);
        return false;
    }
    const int64_t file_bytes = (int64_t)status.st_size;
    uint8_t header[SPRITE_HEADER_BYTES] = {};
    if (file_bytes < SPRITE_HEADER_BYTES ||
        fread(header, 1, sizeof header, file) != sizeof header) {
        report(path, "is not a sprite file: " + std::to_string(file_bytes) +
                         " bytes, shorter than the 8-byte header");
        fclose(file);
        return false;
    }
    const int32_t width = decode_int32(header);
    const int32_t height = decode_int32(header + 4);
    std::string wrong;
    if (width < 0 || height < 0) {
        wrong = "negative size " + size_text(width, height);
    } else if (width > SPRITE_MAX_SIDE || height > SPRITE_MAX_SIDE) {
        wrong = "size " + size_text(width, height) + " is larger than " +
                size_text(SPRITE_MAX_SIDE, SPRITE_MAX_SIDE);
    } else {
        const int64_t needed = (int64_t)width * height * PIXEL_BYTES;
        const int64_t held = file_bytes - SPRITE_HEADER_BYTES;
        if (held < needed) {
            wrong = "size " + size_text(width, height) + " needs " + std::to_string(needed) +
                    " bytes of pixels, the file holds " + std::to_string(held);
        } else {
            image->width = width;
            image->height = height;
            image->rgba.resize((size_t)needed);
            if (needed > 0 &&
                fread(image->rgba.data(), 1, (size_t)needed, file) != (size_t)needed) {
                wrong = std::string("cannot be read: ") + strerror(errno);
            }
            *trailing = held - needed;
        }
    }
    fclose(file);
    if (!wrong.empty()) {
        report(path, wrong.rfind("cannot", 0) == 0 ? wrong : "is not a sprite file: " + wrong);
        return false;
    }
    return true;
}

static bool sprite_file_save(const std::string& path, const std::string& input,
                             const Image& image) {
    ToolOutput output;
    if (!output_open(&output, path, input)) {
        return false;
    }
    uint8_t header[SPRITE_HEADER_BYTES] = {};
    encode_int32(image.width, header);
    encode_int32(image.height, header + 4);
    const bool ok =
        fwrite(header, 1, sizeof header, output.out.file) == sizeof header &&
        fwrite(image.rgba.data(), 1, image.rgba.size(), output.out.file) == image.rgba.size();
    if (!ok) {
        report(path, std::string("cannot be written: ") + strerror(errno));
        output_abandon(&output);
        return false;
    }
    return output_commit(&output);
}

// ------------------------------------------------------------------ commands

static int usage() {
    fprintf(stderr,
            "usage: %s pack IN.png OUT.sprite\n"
            "       %s unpack IN.sprite OUT.png\n"
            "       %s info FILE.sprite...\n",
            program, program, program);
    return 2;
}

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pack" && argc == 4) {
        Image image = {};
        return output_may_be(argv[3], argv[2]) && png_load(argv[2], &image) &&
                       sprite_file_save(argv[3], argv[2], image)
                   ? 0
                   : 1;
    }
    if (command == "unpack" && argc == 4) {
        Image image = {};
        int64_t trailing = 0;
        return output_may_be(argv[3], argv[2]) && sprite_file_load(argv[2], &image, &trailing) &&
                       png_save(argv[3], argv[2], image)
                   ? 0
                   : 1;
    }
    if (command == "info" && argc >= 3) {
        int status = 0;
        for (int i = 2; i < argc; ++i) {
            Image image = {};
            int64_t trailing = 0;
            if (!sprite_file_load(argv[i], &image, &trailing)) {
                status = 1;
                continue;
            }
            printf("%s: %s", argv[i], size_text(image.width, image.height).c_str());
            if (trailing > 0) {
                printf(" (%lld bytes after the pixels, ignored)", (long long)trailing);
            }
            printf("\n");
        }
        return status;
    }
    return usage();
}
