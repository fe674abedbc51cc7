// zelto-sprite pack on any bytes given as a PNG file. A picture it accepts has a size from
// 1 to 4096 on each side and exactly 4 bytes a pixel; the sprite file it writes loads in the
// game with that size and those pixels, and unpacking it gives the same picture back.
//
// PNG chunks carry checksums, so nearly every changed byte only makes a broken file. Each
// input is therefore also tried with its checksums made right, which lets changes reach the
// decoder.
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include <string>

#include "fuzz_support.h"

// The tool is one file; its functions are taken as they are, its main renamed out of the way.
int zelto_sprite_main(int argc, char** argv);
#define main zelto_sprite_main
#include "tools/sprite/zelto_sprite.cpp"
#undef main

// Unpacking writes and reads a PNG again; kept to pictures small enough to stay quick.
#define FUZZ_PACK_ROUND_TRIP_PIXELS (256 * 256)

// The bytes with the CRC of every whole chunk after the signature recomputed.
static std::vector<uint8_t> with_checksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> fixed(data, data + size);
    size_t at = 8;
    while (size >= 12 && at <= size - 12) {
        const uint32_t length = ((uint32_t)fixed[at] << 24) | ((uint32_t)fixed[at + 1] << 16) |
                                ((uint32_t)fixed[at + 2] << 8) | (uint32_t)fixed[at + 3];
        if (length > size - 12 - at) {
            break;
        }
        const uint32_t crc = (uint32_t)crc32(0L, fixed.data() + at + 4, (uInt)length + 4);
        uint8_t* const stored = fixed.data() + at + 8 + length;
        for (int i = 0; i < 4; ++i) {
            stored[i] = (uint8_t)(crc >> (24 - 8 * i));
        }
        at += 12 + (size_t)length;
    }
    return fixed;
}

static void check_pack(const uint8_t* data, size_t size) {
    static const std::string png_path = fuzz::scratch_dir() + "/picture.png";
    static const std::string sprite_path = fuzz::scratch_dir() + "/packed.sprite";
    static const std::string unpacked_path = fuzz::scratch_dir() + "/unpacked.png";
    fuzz::write_file(png_path, data, size);

    Image image = {};
    if (!png_load(png_path, &image)) {
        return;
    }
    FUZZ_CHECK(image.width >= 1 && image.height >= 1 && image.width <= SPRITE_MAX_SIDE &&
                   image.height <= SPRITE_MAX_SIDE,
               "accepted a %d x %d picture", image.width, image.height);
    const size_t n_bytes = (size_t)image.width * (size_t)image.height * 4;
    FUZZ_CHECK(image.rgba.size() == n_bytes, "%d x %d pixels in %zu bytes", image.width,
               image.height, image.rgba.size());

    FUZZ_CHECK(sprite_file_save(sprite_path, png_path, image), "cannot write the packed sprite");
    Sprite sprite = {};
    FUZZ_CHECK(sprite_load(&sprite, sprite_path.c_str()), "the game refuses a packed sprite");
    FUZZ_CHECK(sprite.meta.width == image.width && sprite.meta.height == image.height,
               "packed %d x %d, the game loads %d x %d", image.width, image.height,
               sprite.meta.width, sprite.meta.height);
    FUZZ_CHECK(memcmp(sprite.bitmap, image.rgba.data(), n_bytes) == 0,
               "the game loads other pixels than were packed");
    free(sprite.bitmap);

    if (n_bytes / 4 <= FUZZ_PACK_ROUND_TRIP_PIXELS) {
        Image from_sprite = {};
        int64_t trailing = -1;
        FUZZ_CHECK(sprite_file_load(sprite_path, &from_sprite, &trailing) && trailing == 0,
                   "zelto-sprite cannot read its own sprite back");
        FUZZ_CHECK(png_save(unpacked_path, sprite_path, from_sprite), "cannot unpack the sprite");
        Image again = {};
        FUZZ_CHECK(png_load(unpacked_path, &again), "cannot read the unpacked picture");
        FUZZ_CHECK(again.width == image.width && again.height == image.height &&
                       again.rgba == image.rgba,
                   "unpacking changed the picture");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_pack(data, size);
    const std::vector<uint8_t> fixed = with_checksums(data, size);
    if (size > 0 && memcmp(fixed.data(), data, size) != 0) {
        check_pack(fixed.data(), fixed.size());
    }
    return 0;
}
