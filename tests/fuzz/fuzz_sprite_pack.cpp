// zelto-sprite pack on any bytes given as a PNG file. A picture it accepts has a size from
// 1 to 4096 on each side and exactly 4 bytes a pixel; the sprite file it writes loads in the
// game with that size and those pixels, and unpacking it gives the same picture back.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"

// The tool is one file; its functions are taken as they are, its main renamed out of the way.
#define main zelto_sprite_main
#include "zelto_sprite.cpp"
#undef main

// Unpacking writes and reads a PNG again; kept to pictures small enough to stay quick.
#define FUZZ_PACK_ROUND_TRIP_PIXELS (256 * 256)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string png_path = fuzz::scratch_dir() + "/picture.png";
    static const std::string sprite_path = fuzz::scratch_dir() + "/packed.sprite";
    static const std::string unpacked_path = fuzz::scratch_dir() + "/unpacked.png";
    fuzz::write_file(png_path, data, size);

    Image image = {};
    if (!png_load(png_path, &image)) {
        return 0;
    }
    FUZZ_CHECK(image.width >= 1 && image.height >= 1 && image.width <= SPRITE_MAX_SIDE &&
                   image.height <= SPRITE_MAX_SIDE,
               "accepted a %d x %d picture", image.width, image.height);
    const size_t n_bytes = (size_t)image.width * (size_t)image.height * 4;
    FUZZ_CHECK(image.rgba.size() == n_bytes, "%d x %d pixels in %zu bytes", image.width,
               image.height, image.rgba.size());

    FUZZ_CHECK(sprite_file_save(sprite_path, image), "cannot write the packed sprite");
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
        FUZZ_CHECK(png_save(unpacked_path, from_sprite), "cannot unpack the sprite");
        Image again = {};
        FUZZ_CHECK(png_load(unpacked_path, &again), "cannot read the unpacked picture");
        FUZZ_CHECK(again.width == image.width && again.height == image.height &&
                       again.rgba == image.rgba,
                   "unpacking changed the picture");
    }
    return 0;
}
