// zelto-verify [--quick|--full] [--levels DIR]... [--level FILE]... [--cpu-limit S] RUN...
// Verifies run replays in one process and prints one JSON line per run. Without RUN arguments
// (or with "-"), reads standard input, one request a line:
//   PATH                          a run replay's file, verified
//   --ghost|--full|--quick PATH   the same, with its ghost in its line, or in that mode (the
//                                 options may be combined, one space after each)
//   level PATH                    a level file (its .meta beside it) runs may name from then
//                                 on; it prints nothing (a level it cannot read is said on
//                                 standard error, and its runs' level is not found)
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "verify/verify.h"

// Collects run paths from the arguments or standard input, passes each to verify_file and prints
// the result as one JSON line. The options are all read before anything is verified, so they apply
// to runs named before them too. The verifier is then started with the disc folder, and the levels
// are added before the first run that may name them. The exit status is 0 when all runs were
// verified, 1 when one was not or the output failed, and 2 for bad usage or a level option that
// cannot be loaded.
static void usage(void) {
    fprintf(stderr,
            "usage: zelto-verify [--quick|--full] [--levels DIR]... [--level FILE]... "
            "[--disc DIR] [--cpu-limit SECONDS] [RUN...|-]\n"
            "  Verifies run replays; one JSON line per run on standard output. Without RUN, or\n"
            "  with -, reads standard input, one request a line: a run's PATH, '--ghost PATH'\n"
            "  (its ghost's samples in its line too), '--full PATH', '--quick PATH', or\n"
            "  'level PATH' (a level file its runs may name). The levels default to the disc's\n"
            "  (<program folder>/disc, or the installed <program folder>/../share/zelto/disc).\n");
    exit(2);
}

// Cuts the last name off the path of the running executable, so /opt/zelto/bin/zelto-verify gives
// /opt/zelto/bin. When the link cannot be read, the current folder stands in.
static std::string program_folder(void) {
    char path[PATH_MAX];
    // readlink does not terminate what it writes, so one byte is kept back for the zero added
    // below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash != nullptr) {
        *slash = '\0';
    }
    return path;
}

int main(int argc, char** argv) {
    VerifyMode mode = VERIFY_QUICK;
    double cpu_limit = 10.0;
    std::vector<std::string> level_dirs, level_files, runs;
    const char* disc = getenv("ZELTO_UMD0");
    // The disc beside the program (a build folder), else the installed one.
    std::string disc_dir = disc != nullptr && disc[0] != '\0' ? disc : program_folder() + "/disc";
    struct stat beside;
    // The installed folder is tried only when the environment names no disc; a disc named there is
    // kept even if it does not exist. An empty variable counts as unset.
    if ((disc == nullptr || disc[0] == '\0') &&
        (stat(disc_dir.c_str(), &beside) != 0 || !S_ISDIR(beside.st_mode))) {
        disc_dir = program_folder() + "/../share/zelto/disc";
    }
    bool from_stdin = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read it
        // again as a run. usage() exits, so a missing value never returns.
        auto value = [&](void) -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--quick")
            mode = VERIFY_QUICK;
        else if (arg == "--full")
            mode = VERIFY_FULL;
        else if (arg == "--levels")
            level_dirs.push_back(value());
        else if (arg == "--level")
            level_files.push_back(value());
        else if (arg == "--disc")
            disc_dir = value();
        else if (arg == "--cpu-limit") {
            const std::string v = value();
            char* end = nullptr;
            // strtod reports overflow only through errno, so it has to be cleared first.
            errno = 0;
            cpu_limit = strtod(v.c_str(), &end);
            // Refuses text with no number, trailing characters as in "10s", and range errors.
            // Writing the test as !(cpu_limit > 0.0) refuses NaN as well as zero and negatives.
            if (end == v.c_str() || *end != '\0' || errno != 0 || !(cpu_limit > 0.0) ||
                cpu_limit > 3600.0) {
                fprintf(stderr,
                        "zelto-verify: --cpu-limit: expected seconds, 0 to 3600, got '%s'\n",
                        v.c_str());
                return 2;
            }
        } else if (arg == "-")
            from_stdin = true;
        else if (arg == "--help" || arg == "-h")
            usage();
        else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            fprintf(stderr, "zelto-verify: unknown option '%s'\n", arg.c_str());
            usage();
        } else
            runs.push_back(arg);
    }
    if (runs.empty()) {
        from_stdin = true;
    }
    // Decided after the loop so that --disc counts wherever it stands. A single --levels or
    // --level replaces the default folder instead of adding to it.
    if (level_dirs.empty() && level_files.empty()) {
        level_dirs.push_back(disc_dir + "/resources/levels");
    }
    verify_start(disc_dir.c_str());
    std::string error;
    for (const std::string& dir : level_dirs) {
        if (!verify_add_levels(dir.c_str(), &error)) {
            fprintf(stderr, "zelto-verify: --levels %s\n", error.c_str());
            return 2;
        }
    }
    for (const std::string& file : level_files) {
        if (!verify_add_level(file.c_str(), &error)) {
            fprintf(stderr, "zelto-verify: --level %s\n", error.c_str());
            return 2;
        }
    }
    int status = 0;
    VerifyResult result;
    std::string ghost;
    // Verifies one run and writes its line. The status only ever goes from 0 to 1, so a later
    // verified run does not hide an earlier failure.
    auto one = [&](const std::string& path, VerifyMode run_mode, bool with_ghost) {
        verify_file(path.c_str(), run_mode, cpu_limit, &result, with_ghost ? &ghost : nullptr);
        const std::string line =
            verify_result_json(path.c_str(), &result, with_ghost ? &ghost : nullptr) + "\n";
        fwrite(line.data(), 1, line.size(), stdout);
        // Flushed per run, so a program feeding requests through a pipe can read each answer
        // before it sends the next.
        fflush(stdout);
        if (result.verdict != "verified") {
            status = 1;
        }
    };
    for (const std::string& path : runs) {
        if (path != "-") one(path, mode, false);
    }
    if (from_stdin) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            if (line.rfind("level ", 0) == 0) {
                // The 6 skips "level ". A failure here leaves the exit status alone and the loop
                // goes on, unlike a failed --level option.
                if (!verify_add_level(line.c_str() + 6, &error)) {
                    fprintf(stderr, "zelto-verify: level %s\n", error.c_str());
                }
                continue;
            }
            VerifyMode line_mode = mode;
            bool with_ghost = false;
            size_t at = 0;
            // Strips leading options one at a time; the rest is the path, spaces included. For
            // "--ghost --full my run", at goes 0, 8, 15 and the path is "my run". The mode starts
            // from the command line's for each request, so an option lasts for one line.
            for (;;) {
                if (line.compare(at, 8, "--ghost ") == 0) {
                    with_ghost = true;
                    at += 8;
                } else if (line.compare(at, 7, "--full ") == 0) {
                    line_mode = VERIFY_FULL;
                    at += 7;
                } else if (line.compare(at, 8, "--quick ") == 0) {
                    line_mode = VERIFY_QUICK;
                    at += 8;
                } else {
                    break;
                }
            }
            one(line.substr(at), line_mode, with_ghost);
        }
    }
    // The stream's error flag stays set, so this also catches a write that failed in an earlier
    // run.
    if (ferror(stdout) || fflush(stdout) != 0) {
        fprintf(stderr, "zelto-verify: cannot write the results: %s\n", strerror(errno));
        return 1;
    }
    return status;
}
