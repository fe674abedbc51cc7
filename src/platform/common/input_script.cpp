/*
 * Turns a hand-written text of frame counts and buttons into a list of runs, and looks up what is
 * held and tapped on a given frame. Parsing goes line by line, with the button word handed to a
 * parser of its own, and stops at the first error with a message naming the place. Each run stores
 * the number of its last frame, not its length, which is what lets the lookup use a binary search.
 */
#include "platform/common/input_script.h"

#include <string.h>

#include <algorithm>

#include "platform/common/text_file.h"
#include "platform/ctrl.h"

// Scripts are written by hand; anything larger is not one.
#define INPUT_SCRIPT_MAX_BYTES (16u * 1024u * 1024u)

typedef struct ScriptButton_st {
    const char* name;
    uint32_t bit;
} ScriptButton;

static const ScriptButton script_buttons[] = {
    {"LEFT", PSP_CTRL_LEFT},     {"RIGHT", PSP_CTRL_RIGHT},       {"UP", PSP_CTRL_UP},
    {"DOWN", PSP_CTRL_DOWN},     {"CROSS", PSP_CTRL_CROSS},       {"CIRCLE", PSP_CTRL_CIRCLE},
    {"SQUARE", PSP_CTRL_SQUARE}, {"TRIANGLE", PSP_CTRL_TRIANGLE}, {"L", PSP_CTRL_LTRIGGER},
    {"R", PSP_CTRL_RTRIGGER},    {"START", PSP_CTRL_START},       {"SELECT", PSP_CTRL_SELECT},
    {"NOTE", PSP_CTRL_NOTE},
};

// Case does not matter: "cross" finds CROSS. 0 means unknown, which works because each button in
// the table has a nonzero bit.
uint32_t input_script_button(const std::string& name) {
    for (const ScriptButton& button : script_buttons) {
        // strcasecmp stops at a zero byte, so the length check refuses a name with one inside,
        // such as "L" followed by a zero byte and more text.
        if (strcasecmp(button.name, name.c_str()) == 0 && strlen(button.name) == name.size()) {
            return button.bit;
        }
    }
    return 0;
}

// "RIGHT+CROSS!" -> held RIGHT, tapped CROSS; "-" -> nothing. On error *what says why.
static bool parse_buttons(const std::string& word, InputScriptFrame* frame, std::string* what) {
    // Built up aside, so *frame is untouched when a later name turns out to be wrong.
    InputScriptFrame result = {0, 0};
    if (word == "-") {
        *frame = result;
        return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t plus = word.find('+', start);
        const size_t end = plus == std::string::npos ? word.size() : plus;
        std::string name = word.substr(start, end - start);
        bool tap = false;
        if (!name.empty() && name.back() == '!') {
            tap = true;
            name.pop_back();
        }
        // Catches "!" alone, "A++B" and a trailing plus: in "RIGHT+" the second piece starts at
        // the end of the word and is empty.
        if (name.empty()) {
            *what = "missing button name in '" + word + "'";
            return false;
        }
        if (name == "-") {
            *what = "'-' (nothing held) cannot be combined with buttons";
            return false;
        }
        const uint32_t bit = input_script_button(name);
        if (bit == 0) {
            *what = "unknown button '" + name + "'";
            return false;
        }
        // Held and tapped count together, so "CROSS+CROSS!" is refused as well as "CROSS+CROSS".
        if (((result.held | result.taps) & bit) != 0) {
            *what = "button '" + name + "' given twice";
            return false;
        }
        if (tap) {
            result.taps |= bit;
        } else {
            result.held |= bit;
        }
        if (plus == std::string::npos) {
            break;
        }
        start = plus + 1;
    }
    *frame = result;
    return true;
}

bool input_script_parse(const std::string& text, const std::string& name, InputScript* script,
                        std::string* error) {
    InputScript parsed = {{}, 0};
    size_t line_number = 0;
    size_t line_start = 0;
    while (line_start < text.size()) {
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the text.
        ++line_number;
        std::string line = text_file_take_line(text, &line_start);
        text_file_cut_comment(&line);
        const std::vector<std::string> words = text_file_split_words(line);
        if (words.empty()) {
            continue;
        }
        const std::string where = name + ":" + std::to_string(line_number) + ": ";
        if (words.size() != 2) {
            *error = where +
                     "expected a frame count and the buttons, e.g. '30 RIGHT+CROSS', got '" +
                     line.substr(line.find_first_not_of(" \t")) + "'";
            return false;
        }
        uint32_t count = 0;
        // A count of 0 would give a run ending where the one before it ends; refusing it keeps the
        // ends strictly rising.
        if (!text_file_parse_u32(words[0], &count) || count == 0) {
            *error = where + "frame count must be a whole number from 1 to 4294967295, got '" +
                     words[0] + "'";
            return false;
        }
        InputScriptFrame frame = {0, 0};
        std::string what;
        if (!parse_buttons(words[1], &frame, &what)) {
            *error = where + what;
            return false;
        }
        // Compared by subtraction, since the sum itself could wrap around. With 4294967290 frames
        // so far, a count of 5 still fits and 6 does not.
        if (count > UINT32_MAX - parsed.frame_count) {
            *error = where + "the script runs past 4294967295 frames";
            return false;
        }
        parsed.frame_count += count;
        // The end is the running total: "30 RIGHT" then "10 CROSS!" gives runs ending at 30 and
        // 40.
        parsed.runs.push_back(InputScriptRun{parsed.frame_count, frame.held, frame.taps});
    }
    *script = std::move(parsed);
    return true;
}

// The path doubles as the script's name, so parse errors begin with the path and line number.
bool input_script_load(const char* path, InputScript* script, std::string* error) {
    std::string text;
    if (!text_file_load(path, INPUT_SCRIPT_MAX_BYTES, "larger than 16 MiB, not an input script",
                        &text, error)) {
        return false;
    }
    return input_script_parse(text, path, script, error);
}

// Frames count from 1. With runs ending at 30 and 40, frame 30 is in the first and 31 in the
// second; frame 0 and frames from 41 on have no buttons.
InputScriptFrame input_script_frame(const InputScript* script, uint32_t frame) {
    // Also guards the search below: frame_count equals the last run's end, so for a frame that
    // passes here a run is always found and the iterator can be dereferenced.
    if (frame == 0 || frame > script->frame_count) {
        return InputScriptFrame{0, 0};
    }
    // The first run whose end reaches the frame.
    const auto run =
        std::lower_bound(script->runs.begin(), script->runs.end(), frame,
                         [](const InputScriptRun& r, uint32_t f) { return r.end < f; });
    return InputScriptFrame{run->held, run->taps};
}
