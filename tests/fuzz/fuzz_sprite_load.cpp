// sprite_load on any bytes. An accepted file gives a sprite whose size is within bounds and
// whose pixels are exactly the bytes after the header, all of them present in the file; a
// refused one leaves a 0 x 0 sprite with its bitmap untouched. Loaded sprites are drawn
// clipped at the screen's corners and mirrored, which reads every pixel the size promises.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "graphics/screen_buffer.h"
#include "graphics/sprite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    screen_buffer_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch_dir() + "/sprite";
    fuzz::write_file(path, data, size);

    // A bitmap that must survive a refused load unchanged.
    static Color untouched_pixel = {1, 2, 3, 4};
    Sprite sprite = {{-7, -9}, &untouched_pixel};
    const bool_t loaded = sprite_load(&sprite, path.c_str());

    if (!loaded) {
        FUZZ_CHECK(sprite.meta.width == 0 && sprite.meta.height == 0,
                   "a refused sprite must be 0 x 0, got %d x %d", sprite.meta.width,
                   sprite.meta.height);
        FUZZ_CHECK(sprite.bitmap == &untouched_pixel, "a refused load must leave the bitmap");
        return 0;
    }

    FUZZ_CHECK(size >= 8, "accepted a %zu-byte file, shorter than the header", size);
    const int32_t width = (int32_t)fuzz::u32_at(data);
    const int32_t height = (int32_t)fuzz::u32_at(data + 4);
    FUZZ_CHECK(sprite.meta.width == width && sprite.meta.height == height,
               "the size must be the header's %d x %d, got %d x %d", width, height,
               sprite.meta.width, sprite.meta.height);
    FUZZ_CHECK(width >= 0 && height >= 0 && width <= SPRITE_MAX_SIDE && height <= SPRITE_MAX_SIDE,
               "accepted a size of %d x %d", width, height);
    const size_t n_bytes = (size_t)width * (size_t)height * sizeof(Color);
    FUZZ_CHECK(n_bytes <= size - 8, "accepted %d x %d pixels (%zu bytes) from %zu bytes of pixels",
               width, height, n_bytes, size - 8);
    if (n_bytes > 0) {
        FUZZ_CHECK(sprite.bitmap != nullptr && sprite.bitmap != &untouched_pixel,
                   "a %d x %d sprite needs a bitmap of its own", width, height);
        FUZZ_CHECK(memcmp(sprite.bitmap, data + 8, n_bytes) == 0,
                   "the pixels must be the file's bytes after the header");
    }

    sprite_draw(&sprite, 0, 0, 1.0f, 0, 0);
    sprite_draw(&sprite, 1 - width, 1 - height, 0.5f, 1, 0);
    sprite_draw(&sprite, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 1.0f, 0, 1);
    sprite_draw(&sprite, -width / 2, SCREEN_HEIGHT - height / 2, 0.25f, 1, 1);

    if (sprite.bitmap != &untouched_pixel) {
        free(sprite.bitmap); // the game never releases its sprites; the fuzzer must
    }
    return 0;
}
