// The input-script parser on any text. An accepted script has runs that end strictly later
// one after the other, a frame count that is the last run's end, known buttons only and never
// a button both held and tapped, and its frames follow its runs. A refused one is left as it
// was and gets one line naming the file and a line of the text that exists.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "platform/common/input_script.h"
#include "platform/ctrl.h"

static const uint32_t script_buttons =
    PSP_CTRL_LEFT | PSP_CTRL_RIGHT | PSP_CTRL_UP | PSP_CTRL_DOWN | PSP_CTRL_CROSS |
    PSP_CTRL_CIRCLE | PSP_CTRL_SQUARE | PSP_CTRL_TRIANGLE | PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER |
    PSP_CTRL_START | PSP_CTRL_SELECT | PSP_CTRL_NOTE;

static void check_refusal(const std::string& text, const InputScript& script,
                          const std::string& error) {
    FUZZ_CHECK(script.frame_count == 77 && script.runs.size() == 1 && script.runs[0].end == 77,
               "a refused script must leave the record as it was");
    const std::string prefix = "fuzz.txt:";
    FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0, "the error must name the file: '%s'",
               error.c_str());
    FUZZ_CHECK(error.find('\n') == std::string::npos, "the error must be one line: '%s'",
               error.c_str());
    size_t digits = prefix.size();
    uint64_t line = 0;
    while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9' &&
           line < 1u << 30) {
        line = line * 10 + (uint64_t)(error[digits] - '0');
        ++digits;
    }
    FUZZ_CHECK(digits < error.size() && error.compare(digits, 2, ": ") == 0 && line >= 1,
               "the error must give a line number: '%s'", error.c_str());
    size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    FUZZ_CHECK(line <= lines, "line %llu named, the text has %zu", (unsigned long long)line, lines);
}

static void check_script(const InputScript& script) {
    uint32_t previous_end = 0;
    for (size_t i = 0; i < script.runs.size(); ++i) {
        const InputScriptRun& run = script.runs[i];
        FUZZ_CHECK(run.end > previous_end, "run %zu ends at %u, not after %u", i, run.end,
                   previous_end);
        FUZZ_CHECK((run.held & ~script_buttons) == 0 && (run.taps & ~script_buttons) == 0,
                   "run %zu has bits that are no script button: held %#x taps %#x", i, run.held,
                   run.taps);
        FUZZ_CHECK((run.held & run.taps) == 0, "run %zu holds and taps %#x", i,
                   run.held & run.taps);
        // Its first and last frames are the run's.
        const InputScriptFrame first = input_script_frame(&script, previous_end + 1);
        const InputScriptFrame last = input_script_frame(&script, run.end);
        FUZZ_CHECK(first.held == run.held && first.taps == run.taps && last.held == run.held &&
                       last.taps == run.taps,
                   "frames %u and %u must be run %zu's", previous_end + 1, run.end, i);
        previous_end = run.end;
    }
    FUZZ_CHECK(script.frame_count == previous_end, "frame count %u, last run ends at %u",
               script.frame_count, previous_end);
    const InputScriptFrame none = input_script_frame(&script, 0);
    FUZZ_CHECK(none.held == 0 && none.taps == 0, "frame 0 must hold nothing");
    if (script.frame_count < UINT32_MAX) {
        const InputScriptFrame after = input_script_frame(&script, script.frame_count + 1);
        FUZZ_CHECK(after.held == 0 && after.taps == 0, "nothing is held after the last frame");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    InputScript script = {{InputScriptRun{77, 0, 0}}, 77};
    std::string error;
    if (!input_script_parse(text, "fuzz.txt", &script, &error)) {
        check_refusal(text, script, error);
        return 0;
    }
    check_script(script);
    return 0;
}
