// The window's title in UTF-8, Latin-1 and compound text.
#include "platform/sdl/window_title.h"

#include <stdint.h>

#define WINDOW_TITLE_REPLACEMENT "\xef\xbf\xbd" // U+FFFD

// The length of the valid UTF-8 character at text (never overlong, no surrogate, at most
// U+10FFFF), its code point in *code; 0 when there is none.
static size_t window_title_decode(const unsigned char* text, uint32_t* code) {
    const unsigned char lead = text[0];
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1fu;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0fu;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        // A NUL ends the text here, and is no continuation byte.
        if ((text[i] & 0xc0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (text[i] & 0x3fu);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    *code = value;
    return length;
}

static bool window_title_control(uint32_t code) {
    return code < 0x20 || (code >= 0x7f && code < 0xa0);
}

std::string window_title_utf8(const char* text) {
    std::string title;
    const unsigned char* at = (const unsigned char*)text;
    while (*at != '\0') {
        uint32_t code = 0;
        const size_t length = window_title_decode(at, &code);
        if (length == 0 || window_title_control(code)) {
            title += WINDOW_TITLE_REPLACEMENT;
            at += length == 0 ? 1 : length;
        } else {
            title.append((const char*)at, length);
            at += length;
        }
    }
    return title;
}

WindowTitleX11Name window_title_x11_name(const std::string& utf8) {
    WindowTitleX11Name name = {false, std::string()};
    const unsigned char* at = (const unsigned char*)utf8.c_str();
    // Compound text starts with ASCII on the left half and Latin-1's upper half on the right,
    // which is Latin-1 itself; a UTF-8 segment (ESC % G ... ESC % @) comes back to that.
    bool in_utf8 = false;
    while (*at != '\0') {
        uint32_t code = 0;
        size_t length = window_title_decode(at, &code);
        const char* letter = (const char*)at;
        size_t letter_length = length;
        if (length == 0) { // not from window_title_utf8
            code = 0xfffd;
            length = 1;
            letter = WINDOW_TITLE_REPLACEMENT;
            letter_length = 3;
        }
        if (code <= 0xff && in_utf8) {
            name.bytes += "\x1b%@";
            in_utf8 = false;
        } else if (code > 0xff && !in_utf8) {
            name.bytes += "\x1b%G";
            in_utf8 = true;
            name.compound = true;
        }
        if (code <= 0xff) {
            name.bytes += (char)code;
        } else {
            name.bytes.append(letter, letter_length);
        }
        at += length;
    }
    if (in_utf8) {
        name.bytes += "\x1b%@";
    }
    return name;
}
