// The window end-to-end test's helper: compares a screenshot of the game's window (an xwd dump)
// with a PNG pixel for pixel, checks that a screenshot shows a level under the pause overlay,
// writes a screenshot as PNG to look at, and closes a window the way a window manager does, with
// a WM_DELETE_WINDOW message. A shot may also be a PNG (a headless capture, to check the checks).
// focus-away takes the keyboard's focus from every other window for some seconds, as another
// program's window would: it opens a window of its own, gives it the focus and holds it.
//
//   e2e_window_tool same <shot> <expected.png>
//   e2e_window_tool paused <shot>
//   e2e_window_tool png <shot> <out.png>
//   e2e_window_tool close <window id>
//   e2e_window_tool focus-away <seconds>
//
// Exit status: 0 when the check holds (or the message was sent), 1 when the picture is not the
// one asked for, 2 on bad use or a file or window that cannot be read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const int exit_match = 0;
const int exit_mismatch = 1;
const int exit_error = 2;

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

bool rgb_equal(const Rgb& a, const Rgb& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

uint32_t rgb_key(const Rgb& c) {
    return (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | (uint32_t)c.blue;
}

static_assert(sizeof(Rgb) == 3, "a row of Rgb is a row of an 8-bit RGB PNG");

// Larger than any window of the game, so a broken header cannot ask for gigabytes.
const uint32_t max_side = 16384;

struct Picture {
    int width;
    int height;
    std::vector<Rgb> pixels; // row by row
};

// The pause overlay and the clear colour the game paints under it.
const Rgb overlay_rgb = {11, 1, 25};
const uint8_t overlay_alpha = 128;
const Rgb clear_rgb = {255, 255, 255};
// The level's clock is drawn at (10, 10) on the screen, over the level, whatever the camera.
const int clock_box_width = 120;
const int clock_box_height = 40;
const int clock_min_pixels = 20;

// The message is `text` with its "%s" replaced by `what`.
[[noreturn]] void fail(const char* text, const std::string& what) {
    std::string message = text;
    const size_t at = message.find("%s");
    if (at != std::string::npos) {
        message.replace(at, 2, what);
    }
    fprintf(stderr, "e2e_window_tool: %s\n", message.c_str());
    exit(exit_error);
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

uint16_t read_be16(const uint8_t* p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}

// The shift of an 8-bit channel mask, or -1 when the mask is not 8 contiguous bits.
int mask_shift(uint32_t mask) {
    for (int shift = 0; shift <= 24; ++shift) {
        if (mask == (uint32_t)0xff << shift) {
            return shift;
        }
    }
    return -1;
}

// An xwd dump of a window: a big-endian header of 25 words, the window's name, the colormap
// (12 bytes an entry), then the pixels. Only what X servers give for a 24-bit window is read:
// ZPixmap, 24 or 32 bits a pixel, TrueColor or DirectColor with 8-bit channels. A DirectColor
// window shows each channel through its colormap, so the colormap is applied.
Picture read_xwd(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) {
        fail("cannot read %s", path);
    }
    const size_t header_words = 25;
    if (bytes.size() < header_words * 4) {
        fail("%s: too short for an xwd header", path);
    }
    uint32_t h[header_words] = {};
    for (size_t i = 0; i < header_words; ++i) {
        h[i] = read_be32(&bytes[i * 4]);
    }
    const uint32_t header_size = h[0];
    const uint32_t version = h[1];
    const uint32_t format = h[2];
    const uint32_t width = h[4];
    const uint32_t height = h[5];
    const uint32_t byte_order = h[7]; // 0: least significant byte first
    const uint32_t bits_per_pixel = h[11];
    const uint32_t bytes_per_line = h[12];
    const uint32_t visual_class = h[13];
    const uint32_t ncolors = h[19];
    const int shifts[3] = {mask_shift(h[14]), mask_shift(h[15]), mask_shift(h[16])};
    const uint32_t zpixmap = 2;
    const uint32_t true_color = 4;
    const uint32_t direct_color = 5;
    if (version != 7 || header_size < header_words * 4 || header_size > bytes.size()) {
        fail("%s: not an xwd dump (version 7)", path);
    }
    if (format != zpixmap || (bits_per_pixel != 24 && bits_per_pixel != 32) ||
        (visual_class != true_color && visual_class != direct_color) || shifts[0] < 0 ||
        shifts[1] < 0 || shifts[2] < 0) {
        fail("%s: only 24-bit TrueColor or DirectColor ZPixmap dumps are read", path);
    }
    if (width == 0 || height == 0 || width > max_side || height > max_side ||
        bytes_per_line < width * (bits_per_pixel / 8)) {
        fail("%s: bad picture size", path);
    }
    const uint64_t colormap_offset = header_size;
    const uint64_t pixel_offset = colormap_offset + (uint64_t)ncolors * 12;
    if (pixel_offset + (uint64_t)bytes_per_line * height > bytes.size()) {
        fail("%s: shorter than its header says", path);
    }
    // Channel value -> shown value; the identity for TrueColor.
    uint8_t ramp[3][256] = {};
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            ramp[c][v] = (uint8_t)v;
        }
    }
    if (visual_class == direct_color) {
        if (ncolors < 256) {
            fail("%s: a DirectColor dump without its whole colormap", path);
        }
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t* entry = &bytes[colormap_offset + i * 12];
            const uint32_t pixel = read_be32(entry);
            for (int c = 0; c < 3; ++c) {
                ramp[c][(pixel >> shifts[c]) & 0xff] = (uint8_t)(read_be16(entry + 4 + c * 2) >> 8);
            }
        }
    }
    Picture picture = {(int)width, (int)height, std::vector<Rgb>((size_t)width * height)};
    const uint32_t pixel_bytes = bits_per_pixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &bytes[pixel_offset + (uint64_t)y * bytes_per_line];
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * pixel_bytes;
            uint32_t value = 0;
            for (uint32_t b = 0; b < pixel_bytes; ++b) {
                const uint32_t byte = byte_order == 0 ? p[b] : p[pixel_bytes - 1 - b];
                value |= byte << (8 * b);
            }
            picture.pixels[(size_t)y * width + x] =
                Rgb{ramp[0][(value >> shifts[0]) & 0xff], ramp[1][(value >> shifts[1]) & 0xff],
                    ramp[2][(value >> shifts[2]) & 0xff]};
        }
    }
    return picture;
}

Picture read_png(const std::string& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        fail("cannot read the PNG %s", path + ": " + image.message);
    }
    if (image.width > max_side || image.height > max_side) {
        png_image_free(&image);
        fail("%s: bad picture size", path);
    }
    image.format = PNG_FORMAT_RGB;
    Picture picture = {(int)image.width, (int)image.height,
                       std::vector<Rgb>((size_t)image.width * image.height)};
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        fail("cannot read the PNG %s", path + ": " + image.message);
    }
    return picture;
}

// An xwd dump or a PNG, told apart by the PNG signature.
Picture read_shot(const std::string& path) {
    const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t start[8] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot read %s", path);
    }
    in.read((char*)start, sizeof start);
    if (in.gcount() == (std::streamsize)sizeof start &&
        memcmp(start, png_signature, sizeof start) == 0) {
        return read_png(path);
    }
    return read_xwd(path);
}

std::string rgb_text(const Rgb& c) {
    char text[32] = {};
    snprintf(text, sizeof text, "(%d,%d,%d)", c.red, c.green, c.blue);
    return text;
}

int command_same(const std::string& shot_path, const std::string& expected_path) {
    const Picture shot = read_shot(shot_path);
    const Picture expected = read_png(expected_path);
    if (shot.width != expected.width || shot.height != expected.height) {
        printf("size: expected %dx%d, got %dx%d\n", expected.width, expected.height, shot.width,
               shot.height);
        return exit_mismatch;
    }
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
        if (!rgb_equal(shot.pixels[i], expected.pixels[i])) {
            if (differing == 0) {
                first = i;
            }
            ++differing;
        }
    }
    if (differing == 0) {
        return exit_match;
    }
    const int x = (int)(first % (size_t)shot.width);
    const int y = (int)(first / (size_t)shot.width);
    printf("%zu of %zu pixels differ; first at (%d,%d): expected %s, got %s\n", differing,
           shot.pixels.size(), x, y, rgb_text(expected.pixels[first]).c_str(),
           rgb_text(shot.pixels[first]).c_str());
    return exit_mismatch;
}

// A channel of the overlay blended over the pixel's channel c, as the game paints it: both
// products in single precision, then the sum, truncated.
uint8_t overlay_channel(uint8_t c, uint8_t overlay) {
    const float t = (float)overlay_alpha / 255.0f;
    const float u = 1.0f - t;
    const float a = (float)c * u;
    const float b = (float)overlay * t;
    return (uint8_t)(int)(a + b);
}

Rgb overlay_over(const Rgb& c) {
    return Rgb{overlay_channel(c.red, overlay_rgb.red), overlay_channel(c.green, overlay_rgb.green),
               overlay_channel(c.blue, overlay_rgb.blue)};
}

int command_paused(const std::string& shot_path) {
    const Picture shot = read_shot(shot_path);
    // The values each channel can take once the overlay has been blended over it.
    bool reachable[3][256] = {};
    for (int v = 0; v < 256; ++v) {
        const Rgb blended = overlay_over(Rgb{(uint8_t)v, (uint8_t)v, (uint8_t)v});
        reachable[0][blended.red] = true;
        reachable[1][blended.green] = true;
        reachable[2][blended.blue] = true;
    }
    std::map<uint32_t, size_t> counts;
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
        const Rgb& c = shot.pixels[i];
        if (!reachable[0][c.red] || !reachable[1][c.green] || !reachable[2][c.blue]) {
            printf("not under the pause overlay: pixel (%d,%d) is %s, which no colour blended "
                   "with (11,1,25,128) gives\n",
                   (int)(i % (size_t)shot.width), (int)(i / (size_t)shot.width),
                   rgb_text(c).c_str());
            return exit_mismatch;
        }
        ++counts[rgb_key(c)];
    }
    const Rgb background = overlay_over(clear_rgb);
    uint32_t most_common = 0;
    size_t most_common_count = 0;
    for (const auto& [key, count] : counts) {
        if (count > most_common_count) {
            most_common = key;
            most_common_count = count;
        }
    }
    if (most_common != rgb_key(background)) {
        const Rgb got = {(uint8_t)(most_common >> 16), (uint8_t)(most_common >> 8),
                         (uint8_t)most_common};
        printf("most common colour: expected %s (white under the overlay), got %s\n",
               rgb_text(background).c_str(), rgb_text(got).c_str());
        return exit_mismatch;
    }
    size_t clock_pixels = 0;
    for (int y = 0; y < clock_box_height && y < shot.height; ++y) {
        for (int x = 0; x < clock_box_width && x < shot.width; ++x) {
            if (!rgb_equal(shot.pixels[(size_t)y * shot.width + x], background)) {
                ++clock_pixels;
            }
        }
    }
    if (clock_pixels < (size_t)clock_min_pixels) {
        printf("no level clock at the top left: expected at least %d pixels other than %s in "
               "its %dx%d corner, got %zu\n",
               clock_min_pixels, rgb_text(background).c_str(), clock_box_width, clock_box_height,
               clock_pixels);
        return exit_mismatch;
    }
    printf("paused level: %zu colours, %zu of %zu pixels are the background %s, %zu drawn in the "
           "clock's corner\n",
           counts.size(), most_common_count, shot.pixels.size(), rgb_text(background).c_str(),
           clock_pixels);
    return exit_match;
}

int command_png(const std::string& shot_path, const std::string& out_path) {
    const Picture shot = read_shot(shot_path);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)shot.width;
    image.height = (png_uint_32)shot.height;
    image.format = PNG_FORMAT_RGB;
    // Written beside the file and renamed: the PNG appears whole or not at all.
    const std::string partial = out_path + ".partial";
    if (!png_image_write_to_file(&image, partial.c_str(), 0, shot.pixels.data(), 0, nullptr)) {
        remove(partial.c_str());
        fail("cannot write %s", out_path + ": " + image.message);
    }
    if (rename(partial.c_str(), out_path.c_str()) != 0) {
        remove(partial.c_str());
        fail("cannot write %s", out_path + ": " + strerror(errno));
    }
    return exit_match;
}

int x_error_code = 0;

int x_error_handler(Display*, XErrorEvent* error) {
    x_error_code = error->error_code;
    return 0;
}

// What a window manager does when the user closes a window that takes part in
// WM_DELETE_WINDOW: it sends the client a WM_PROTOCOLS message and leaves the rest to it.
int command_close(const std::string& window_text) {
    char* end = nullptr;
    const unsigned long id = strtoul(window_text.c_str(), &end, 0);
    if (window_text.empty() || *end != '\0' || id == 0) {
        fail("not a window id: '%s'", window_text);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = getenv("DISPLAY");
        fail("cannot open the display '%s'", name != nullptr ? name : "");
    }
    XSetErrorHandler(x_error_handler);
    const Window window = (Window)id;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* listed = nullptr;
    int listed_count = 0;
    bool takes_delete = false;
    if (XGetWMProtocols(display, window, &listed, &listed_count) != 0) {
        for (int i = 0; i < listed_count; ++i) {
            takes_delete = takes_delete || listed[i] == delete_window;
        }
        XFree(listed);
    }
    XSync(display, False);
    if (x_error_code != 0) {
        fail("no window %s", window_text);
    }
    if (!takes_delete) {
        fail("window %s does not take WM_DELETE_WINDOW", window_text);
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)delete_window;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    const int code = x_error_code;
    XCloseDisplay(display);
    if (code != 0) {
        fail("cannot send WM_DELETE_WINDOW to window %s", window_text);
    }
    return exit_match;
}

int command_focus_away(const char* seconds_text) {
    char* end = nullptr;
    const unsigned long seconds = strtoul(seconds_text, &end, 10);
    if (end == seconds_text || *end != '\0' || seconds > 60) {
        fail("not a number of seconds from 0 to 60: '%s'", seconds_text);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = getenv("DISPLAY");
        fail("cannot open the display '%s'", name != nullptr ? name : "");
    }
    XSetErrorHandler(x_error_handler);
    // A pixel in the screen's far corner, where it hides no window under test.
    const Screen* screen = DefaultScreenOfDisplay(display);
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), WidthOfScreen(screen) - 1,
                            HeightOfScreen(screen) - 1, 1, 1, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask | FocusChangeMask);
    XMapWindow(display, window);
    XEvent event = {};
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    if (x_error_code != 0) {
        fail("cannot take the focus: X error %s", std::to_string(x_error_code));
    }
    sleep((unsigned)seconds);
    XCloseDisplay(display);
    return exit_match;
}

void usage() {
    fprintf(stderr, "usage: e2e_window_tool same <shot> <expected.png>\n"
                    "       e2e_window_tool paused <shot>\n"
                    "       e2e_window_tool png <shot> <out.png>\n"
                    "       e2e_window_tool close <window id>\n"
                    "       e2e_window_tool focus-away <seconds>\n");
    exit(exit_error);
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "same" && argc == 4) {
        return command_same(argv[2], argv[3]);
    }
    if (command == "paused" && argc == 3) {
        return command_paused(argv[2]);
    }
    if (command == "png" && argc == 4) {
        return command_png(argv[2], argv[3]);
    }
    if (command == "close" && argc == 3) {
        return command_close(argv[2]);
    }
    if (command == "focus-away" && argc == 3) {
        return command_focus_away(argv[2]);
    }
    usage();
}
