// The window's title as the desktop takes it: UTF-8 that is always valid, and the Latin-1 or
// compound text that X11's older window managers read.
#pragma once

#include <string>

// The text as valid UTF-8: each byte that starts no valid character (a file name in another
// encoding, a name cut in the middle of a letter) and each control character becomes U+FFFD.
std::string window_title_utf8(const char* text);

typedef struct {
    bool compound; // true: compound text (COMPOUND_TEXT); false: Latin-1 (STRING)
    std::string bytes;
} WindowTitleX11Name;

// A title made by window_title_utf8 for X11's WM_NAME: Latin-1 when every letter is one of
// Latin-1's; else compound text, where the letters beyond Latin-1 go in UTF-8 segments.
WindowTitleX11Name window_title_x11_name(const std::string& utf8);
