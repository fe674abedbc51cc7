// The run replay's reader and the verifier on any text. An accepted run replay holds between 1
// and 108000 frames, written out again reads back the same and writes the same text; verified
// (quick, within a processor limit), it gets one of the verifier's verdicts and never more
// frames than it holds. A refused one says where and why.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "verify/run_replay.h"
#include "verify/verify.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* disc = getenv("ZELTO_UMD0");
    verify_start(disc);
    if (disc != nullptr) {
        std::string error;
        verify_add_levels((std::string(disc) + "/resources/levels").c_str(), &error);
    }
    return 0;
}

static bool same_run(const RunReplay& a, const RunReplay& b) {
    if (a.rules != b.rules || a.build != b.build || memcmp(a.level, b.level, 32) != 0 ||
        a.level_name != b.level_name || a.clock != b.clock || a.elapsed_bits != b.elapsed_bits ||
        a.held != b.held || a.pictures != b.pictures ||
        memcmp(a.carry, b.carry, sizeof a.carry) != 0 || a.frames.size() != b.frames.size()) {
        return false;
    }
    uint32_t ta = 0, tb = 0;
    memcpy(&ta, &a.target, 4);
    memcpy(&tb, &b.target, 4);
    if (ta != tb) {
        return false;
    }
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const RunFrame& x = a.frames[i];
        const RunFrame& y = b.frames[i];
        if (x.step != y.step || x.make != y.make || x.press != y.press || x.broke != y.broke ||
            x.state != y.state || x.picture != y.picture) {
            return false;
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunReplay run;
    std::string error;
    if (!run_replay_parse((const char*)data, size, &run, &error)) {
        FUZZ_CHECK(!error.empty(), "a refusal without its reason");
        return 0;
    }
    FUZZ_CHECK(!run.frames.empty() && run.frames.size() <= RUN_REPLAY_MAX_FRAMES, "%zu frames",
               run.frames.size());
    // A build or level name is the rest of its line, so it holds no newline; written out it
    // reads back the same.
    const std::string text = run_replay_format(&run);
    RunReplay again;
    FUZZ_CHECK(run_replay_parse(text.data(), text.size(), &again, &error), "%s", error.c_str());
    FUZZ_CHECK(same_run(run, again), "written out, it reads back otherwise");
    FUZZ_CHECK(run_replay_format(&again) == text, "written out twice, two texts");
    VerifyResult result;
    verify_run(&run, VERIFY_QUICK, 0.5, &result);
    const std::string& v = result.verdict;
    FUZZ_CHECK(v == "verified" || v == "did not finish" || v == "not steady" ||
                   v == "other rules" || v == "level not found" || v == "cpu limit" ||
                   v.rfind("differs at frame ", 0) == 0 || v.rfind("malformed: ", 0) == 0,
               "verdict '%s'", v.c_str());
    FUZZ_CHECK(result.frames <= run.frames.size(), "%u frames of %zu", result.frames,
               run.frames.size());
    return 0;
}
