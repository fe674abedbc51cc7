// zelto-level: Tiled maps (.tmj) to level files (.level) and back, and a lint for level makers.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "level/level.h"
#include "level/level_clock.h"
#include "tools/level/level_file.h"
#include "tools/picture/level_picture.h"
#include "tools/level/level_meta_text.h"
#include "tools/level/lint.h"
#include "tools/level/map_build.h"
#include "tools/level/par_table.h"
#include "platform/host.h"
#include "tools/level/tiled.h"
#include "tools/common/tool_files.h"

// Every command returns its exit status through main: 0 when it did its work, 1 when an input, a
// check or an output failed, and 2 when the arguments were wrong or the game could not be started.
// Results meant for other programs go to stdout; this text and all error messages go to stderr.
static const char* zelto_level_usage =
    "usage: zelto-level compile IN.tmj OUT.level      (and OUT.meta: name, hint, par)\n"
    "       zelto-level decompile IN.level OUT.tmj\n"
    "       zelto-level lint IN.tmj...\n"
    "       zelto-level play [--at X,Y] [--headless | --window] IN.tmj\n"
    "       zelto-level preview IN.tmj OUT.png [--scale N | --scale 1/N]\n"
    "       zelto-level pars [--check GUIDE.md | --write GUIDE.md] LevelN.tmj...\n"
    "\n"
    "play checks the map as lint does, then plays it in the game without the menu (in a\n"
    "window; headless with --headless, or when ZELTO_INPUT is set and --window is not given),\n"
    "loading it again whenever it is saved. --at X,Y starts the body there instead of at the\n"
    "spawn (its top-left corner, in the map's pixels). preview draws the whole map as the game\n"
    "draws it, over a 50 px grid, the spawn framed; --scale N enlarges it, --scale 1/N makes it\n"
    "N times smaller (N from 1 to 16). pars prints each map's par time as the game shows it;\n"
    "--check fails when the guide's table of the levels gives another, --write puts the\n"
    "maps' times into that table.\n";

// A level file's bytes are read up to the game's own limit.
static const size_t zelto_level_file_limit = (size_t)16 * 1024 * 1024;

// limit_text is the limit in words for the message, so a caller that changes the number has to
// change the words too. Failures are printed here with the path in front; callers only return a
// status.
static bool zelto_level_read(const std::string& path, size_t limit, const char* limit_text,
                             std::string* out) {
    std::string error;
    if (!tool_file_read(path, limit, limit_text, out, &error)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// The message from map_build_read is printed as it is, without the path that zelto_level_read puts
// in front of its own.
static bool zelto_level_read_map(const std::string& path, std::string* out) {
    std::string error;
    if (!map_build_read(path, out, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

// The output may be written as an output of these inputs; else says why, and nothing is
// written.
static bool zelto_level_may_write(const std::string& path, const std::vector<std::string>& inputs) {
    std::string error;
    if (!tool_output_allowed(path, inputs, &error)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// The whole output at once, through a file of its own beside the target renamed into place:
// the target is either the old file or the whole new one.
static bool zelto_level_write(const std::string& path, const std::vector<std::string>& inputs,
                              const void* data, size_t size) {
    std::string error;
    if (!tool_output_write(path, inputs, data, size, &error)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

static void zelto_level_print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        fprintf(stderr, "%s\n", line.c_str());
    }
}

// Runs in the order check outputs, read, compile, write, so a map with errors leaves both targets
// as they were.
static int zelto_level_compile(const std::string& in, const std::string& out) {
    // Both outputs are checked before either is written, and before the map is read.
    const std::string meta_path = level_meta_path(out);
    if (!zelto_level_may_write(out, {in}) || !zelto_level_may_write(meta_path, {in})) {
        return 1;
    }
    std::string text;
    if (!zelto_level_read_map(in, &text)) {
        return 1;
    }
    TiledLevel level;
    std::vector<std::string> errors;
    // Reading goes on past a bad object, so errors may hold several findings, and one run shows
    // them all.
    tiled_read_map(text, in, &level, &errors);
    LevelFileData data;
    // tiled_compile expects a map read without errors, so it is reached only when the list is
    // still empty. Its own errors land in the same list and are printed the same way.
    if (!errors.empty() || !tiled_compile(level, in, &data, &errors)) {
        zelto_level_print(errors);
        return 1;
    }
    const std::vector<uint8_t> bytes = level_file_write(data);
    if (!zelto_level_write(out, {in}, bytes.data(), bytes.size())) {
        return 1;
    }
    // The name, hint and par time the game shows go beside the level file, never into it.
    const std::string meta = level_meta_text(level);
    // By now the new level file is in place. A failure here still gives status 1, so a 0 means
    // that both files were written.
    return zelto_level_write(meta_path, {in}, meta.data(), meta.size()) ? 0 : 1;
}

// The reverse of compile, but for the level file alone: the metadata beside it is not read, so the
// map comes back without name, hint or par.
static int zelto_level_decompile(const std::string& in, const std::string& out) {
    std::string text;
    // The output is checked first, so a forbidden target is reported without reading up to 16 MiB
    // of input.
    if (!zelto_level_may_write(out, {in}) ||
        !zelto_level_read(in, zelto_level_file_limit, "16 MiB, the most a level file may hold",
                          &text)) {
        return 1;
    }
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    LevelFileData data;
    size_t trailing = 0;
    std::string error;
    std::string map;
    // Both steps report through the same error string. The second runs only if the first
    // succeeded, so the message belongs to the step that failed, and it is printed against the
    // input file.
    if (!level_file_read(bytes, &data, &trailing, &error) ||
        !tiled_decompile(data, trailing, &map, &error)) {
        fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    return zelto_level_write(out, {in}, map.data(), map.size()) ? 0 : 1;
}

// Goes through all files whatever it finds in them. One unreadable file or one finding is enough
// to make the final status 1, and nothing sets it back to 0.
static int zelto_level_lint(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& in : files) {
        std::string text;
        if (!zelto_level_read_map(in, &text)) {
            status = 1;
            continue;
        }
        TiledLevel level;
        std::vector<std::string> findings;
        tiled_read_map(text, in, &level, &findings);
        // Lint runs even when reading found problems, and adds to the same list, so the maker sees
        // both kinds of findings together.
        lint_level(level, in, &findings);
        zelto_level_print(findings);
        if (!findings.empty()) {
            status = 1;
        }
    }
    return status;
}

// The folder of this program, where the game's programs are built and installed beside it.
static std::string zelto_level_program_dir(void) {
    char path[PATH_MAX] = {};
    // readlink does not end the text with a zero, so the length it returns decides where the path
    // stops. Without /proc the answer is the current folder.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    std::string dir(path, (size_t)length);
    const size_t slash = dir.rfind('/');
    // The slash is kept only for a program in the root folder: "/usr/bin/zelto-level" gives
    // "/usr/bin", while "/zelto-level" gives "/" and not an empty string.
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
}

// Checks everything it can in this process, then replaces the process with the game by execv, so a
// successful start never returns here. The map and the start point reach the game through the
// environment.
static int zelto_level_play(const std::vector<std::string>& args) {
    std::string map;
    std::string at_text;
    int headless = -1; // -1: as ZELTO_INPUT says
    for (size_t i = 1; i < args.size(); ++i) {
        // The value is taken without looking at its first character, so a negative "-5,10" works.
        // An --at that comes last has no value and falls through to the usage text.
        if (args[i] == "--at" && i + 1 < args.size()) {
            at_text = args[++i];
        } else if (args[i] == "--headless" || args[i] == "--window") {
            // Only the opposite choice counts as a conflict: --window clashes with a stored 1,
            // --headless with a stored 0. The initial -1 matches neither, and repeating the same
            // option is accepted.
            if (headless == (args[i] == "--window" ? 1 : 0)) {
                fputs("zelto-level: play takes --headless or --window, not both\n", stderr);
                return 2;
            }
            headless = args[i] == "--headless" ? 1 : 0;
        } else if (map.empty() && !args[i].empty() && args[i][0] != '-') {
            // Takes one map only. A second name, an empty one or one that begins with '-' ends in
            // the usage text.
            map = args[i];
        } else {
            fputs(zelto_level_usage, stderr);
            return 2;
        }
    }
    if (map.empty()) {
        fputs(zelto_level_usage, stderr);
        return 2;
    }
    std::optional<LevelFilePoint> at;
    if (!at_text.empty()) {
        LevelFilePoint point;
        if (!map_build_parse_point(at_text, &point)) {
            fprintf(stderr,
                    "zelto-level: --at must be X,Y, two numbers of the map's pixels, got '%s'\n",
                    at_text.c_str());
            return 2;
        }
        at = point;
    }
    // Refused here, before any window opens, with the lint's own messages.
    MapBuild build;
    if (!map_build(map, at, true, &build)) {
        zelto_level_print(build.messages);
        return 1;
    }
    const char* input = getenv("ZELTO_INPUT");
    if (headless < 0) {
        // Reached only when neither option was given. A ZELTO_INPUT that is set but empty counts
        // as not set.
        headless = input != nullptr && input[0] != '\0' ? 1 : 0;
    }
    const std::string dir = zelto_level_program_dir();
    // The game with the tools' map play: zelto and zelto-headless play the disc's levels only.
    std::string program = dir + (headless ? "/zelto-map-headless" : "/zelto-map");
    // The fallback also applies when --window was asked for. The headless program is not tested
    // here; if it is missing, execv fails below and says so.
    if (!headless && access(program.c_str(), X_OK) != 0) {
        program = dir + "/zelto-map-headless"; // built without the window
    }
    // The environment survives execv. Without --at the variable is removed, or a ZELTO_MAP_AT
    // inherited from the shell would move the start of this run.
    if (setenv("ZELTO_MAP", map.c_str(), 1) != 0 ||
        (at ? setenv("ZELTO_MAP_AT", at_text.c_str(), 1) : unsetenv("ZELTO_MAP_AT")) != 0) {
        fprintf(stderr, "zelto-level: cannot set ZELTO_MAP: %s\n", strerror(errno));
        return 2;
    }
    // execv discards whatever is still in the stdio buffers, so they are emptied first.
    fflush(nullptr);
    const char* const argv[] = {program.c_str(), nullptr};
    execv(program.c_str(), const_cast<char* const*>(argv));
    // execv returns only on failure, so reaching this line means that the game did not start.
    fprintf(stderr, "zelto-level: cannot run %s: %s\n", program.c_str(), strerror(errno));
    return 2;
}

// Compiles the map in memory, loads it with the game's loader, draws it at one pixel per world
// pixel, scales the result and writes the PNG. No level file is left on disk.
static int zelto_level_preview(const std::vector<std::string>& args) {
    int factor = 1;
    // The form is fixed: --scale and its value come after both paths, so the count is either 3 or
    // 5 words with the command itself.
    if (args.size() == 5 && args[3] == "--scale") {
        if (!level_picture_parse_scale(args[4], &factor)) {
            fprintf(stderr, "zelto-level: --scale must be N or 1/N, N from 1 to 16, got '%s'\n",
                    args[4].c_str());
            return 2;
        }
    } else if (args.size() != 3) {
        fputs(zelto_level_usage, stderr);
        return 2;
    }
    if (!zelto_level_may_write(args[2], {args[1]})) {
        return 1;
    }
    MapBuild build;
    if (!map_build(args[1], std::nullopt, false, &build)) {
        zelto_level_print(build.messages);
        return 1;
    }
    std::string error;
    // The picture is measured and drawn with the game's sprites, so they have to be loaded before
    // level_picture_draw.
    if (!level_picture_load_sprites(&error)) {
        fprintf(stderr, "zelto-level: %s\n", error.c_str());
        return 1;
    }
    // Read by the game's own loader, from memory.
    static const char preview_path[] = "umd0:/resources/levels/preview.level";
    // The loader opens files by path, so the compiled bytes are served under a made-up one. They
    // belong to build, which lives until this function ends and so outlasts the load.
    host_file_serve(preview_path, build.level_file.data(), build.level_file.size());
    Level level = {};
    if (!level_load(&level, preview_path)) {
        fprintf(stderr, "%s: the game refuses the compiled level\n", args[1].c_str());
        return 1;
    }
    LevelPicture picture;
    if (!level_picture_draw(&level, factor, &picture, &error)) {
        level_free(&level);
        fprintf(stderr, "%s: %s\n", args[1].c_str(), error.c_str());
        return 1;
    }
    // The picture holds its own pixels from here on, so the level can go before scaling and
    // writing. The failed draw above frees it on its own way out.
    level_free(&level);
    level_picture_scale(&picture, factor);
    if (!level_picture_write_png(picture, args[2], {args[1]}, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

// The guide this program reads is a document of a few pages.
static const size_t zelto_level_guide_limit = (size_t)4 * 1024 * 1024;

// The level's number from a map's file name, LevelN.tmj; 0 when it is not named so.
static int zelto_level_number_of(const std::string& map) {
    const size_t slash = map.rfind('/');
    const std::string name = slash == std::string::npos ? map : map.substr(slash + 1);
    const std::string prefix = "Level";
    const std::string suffix = ".tmj";
    // The size test leaves at least one character between prefix and suffix, so digits[0] below
    // exists: "Level.tmj" has 9 characters, not more than 5 + 4, and gives 0.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix)) {
        return 0;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Accepts 1 to 999. With leading zeros refused, "Level7.tmj" is the only spelling of level 7,
    // and "Level07.tmj" gives 0. Three digits also keep atoi far from overflow.
    if (digits.size() > 3 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return atoi(digits.c_str());
}

// pars [--check GUIDE | --write GUIDE] MAP...: the maps' par times, the guide's table checked
// against them or written from them.
static int zelto_level_pars(const std::vector<std::string>& args) {
    std::string check;
    std::string write;
    size_t first_map = 1;
    if (args.size() >= 2 && (args[1] == "--check" || args[1] == "--write")) {
        // With an option, the shortest call is "pars --check GUIDE MAP", four words; the maps then
        // begin at index 3.
        if (args.size() < 4) {
            fputs(zelto_level_usage, stderr);
            return 2;
        }
        (args[1] == "--check" ? check : write) = args[2];
        first_map = 3;
    }
    const std::vector<std::string> maps(args.begin() + (long)first_map, args.end());
    if (maps.empty()) {
        fputs(zelto_level_usage, stderr);
        return 2;
    }
    const std::string guide_path = check.empty() ? write : check;
    // The maps count as inputs, so the guide to write is checked against them before any map is
    // read.
    if (!write.empty() && !zelto_level_may_write(write, maps)) {
        return 1;
    }
    std::map<int, std::string> pars; // as the game shows them
    std::map<int, float> exact;
    for (const std::string& map : maps) {
        const int number = zelto_level_number_of(map);
        if (number == 0) {
            fprintf(stderr, "%s: a level's map is named LevelN.tmj, N its number from 1\n",
                    map.c_str());
            return 1;
        }
        std::string text;
        if (!zelto_level_read_map(map, &text)) {
            return 1;
        }
        TiledLevel level;
        std::vector<std::string> errors;
        tiled_read_map(text, map, &level, &errors);
        if (!errors.empty()) {
            zelto_level_print(errors);
            return 1;
        }
        if (!level.par) {
            fprintf(stderr, "%s: the map has no 'par' property\n", map.c_str());
            return 1;
        }
        // The number is the key of both tables, so a second map with the same number, say from
        // another folder, would replace the first one's time.
        if (pars.count(number) != 0) {
            fprintf(stderr, "%s: a second map of level %d\n", map.c_str(), number);
            return 1;
        }
        // As the menu shows it: whole milliseconds, truncated.
        const LevelClockFormatted f = level_clock_format(*level.par);
        char shown[32] = {};
        // Seconds have two digits and milliseconds three: a par of 65.4321 seconds is shown as
        // 1:05.432.
        snprintf(shown, sizeof shown, "%u:%02u.%03u", (unsigned)f.minutes, (unsigned)f.seconds,
                 (unsigned)f.milliseconds);
        pars[number] = shown;
        exact[number] = *level.par;
    }
    if (guide_path.empty()) {
        // std::map iterates by key, so the lines come out by level number, whatever the order of
        // the arguments. Nine significant digits are enough to get the same float back.
        for (const auto& par : pars) {
            printf("Level%d %s %.9g\n", par.first, par.second.c_str(), (double)exact[par.first]);
        }
        return 0;
    }
    std::string guide;
    if (!zelto_level_read(guide_path, zelto_level_guide_limit, "4 MiB, the most a guide may hold",
                          &guide)) {
        return 1;
    }
    std::string updated;
    std::string error;
    // Makes the guide's text as it should be, in memory only. --check compares that text with the
    // present one, --write stores it, so both rest on the same result.
    if (!par_table_put(guide, pars, &updated, &error)) {
        fprintf(stderr, "%s: %s\n", guide_path.c_str(), error.c_str());
        return 1;
    }
    if (!check.empty()) {
        if (updated == guide) {
            return 0;
        }
        // The first row that differs, to say what changed.
        size_t at = 0;
        while (at < guide.size() && at < updated.size() && guide[at] == updated[at]) ++at;
        // Both texts are equal up to at, so a row that begins before it begins at the same offset
        // in both. If "L1 0:10" and "L1 0:12" follow a newline at 1, they differ at 8 and begin is
        // 2.
        const size_t begin =
            guide.rfind('\n', at) == std::string::npos ? 0 : guide.rfind('\n', at) + 1;
        // On a last row without a newline, find gives npos; the count is then larger than what is
        // left, and substr stops at the end of the text.
        const std::string was = guide.substr(begin, guide.find('\n', begin) - begin);
        const std::string now = updated.substr(begin, updated.find('\n', begin) - begin);
        fprintf(stderr,
                "%s: the par times are out of date: the table says\n  %s\nwhere the maps say\n  "
                "%s\nremake it with: zelto-level pars --write %s LevelN.tmj...\n",
                guide_path.c_str(), was.c_str(), now.c_str(), guide_path.c_str());
        return 1;
    }
    return zelto_level_write(write, maps, updated.data(), updated.size()) ? 0 : 1;
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "compile") {
        return zelto_level_compile(args[1], args[2]);
    }
    if (args.size() == 3 && args[0] == "decompile") {
        return zelto_level_decompile(args[1], args[2]);
    }
    if (args.size() >= 2 && args[0] == "lint") {
        return zelto_level_lint(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (args.size() >= 2 && args[0] == "play") {
        return zelto_level_play(args);
    }
    if (args.size() >= 3 && args[0] == "preview") {
        return zelto_level_preview(args);
    }
    if (args.size() >= 2 && args[0] == "pars") {
        return zelto_level_pars(args);
    }
    fputs(zelto_level_usage, stderr);
    return 2;
}
