// Runs the game's programs from a test: each run sees the tests' environment without any
// ZELTO_ setting, the built disc as umd0:, then the settings it is given; its standard output
// and standard error go to one file. The including test defines ZELTO_BINARY_DIR,
// ZELTO_DISC_DIR and ZELTO_HEADLESS_PROGRAM.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wait.h"

extern char** environ;

namespace programs {

struct ProgramRun {
    int status;         // exit status, or 128 + signal when killed
    std::string output; // standard output and standard error together
};

// A folder of its own for each test, under <build>/tests/<group>/, emptied first.
inline std::string work_dir_in(const std::string& group, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(ZELTO_BINARY_DIR) / "tests" / group / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

inline std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes text as the whole file, making its folder first.
inline void write_text(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The frames' hashes of a ZELTO_FRAME_HASHES file written so far: its lines after the first
// (which says the format, "zelto-frame-hashes 2"); a last line without its newline is still
// being written and is left out.
inline std::vector<std::string> frame_hash_lines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = read_text(path);
    size_t start = text.find('\n');
    if (start == std::string::npos) {
        return lines;
    }
    for (size_t end = text.find('\n', start + 1); end != std::string::npos;
         start = end, end = text.find('\n', start + 1)) {
        lines.push_back(text.substr(start + 1, end - start - 1));
    }
    return lines;
}

// Waits until a run's ZELTO_FRAME_HASHES file holds at least `count` frames: the run is past
// its start then, with its signals caught and its recording begun.
inline bool wait_for_frames(const std::string& path, size_t count) {
    return wait_until([&] { return frame_hash_lines(path).size() >= count; });
}

// The environment of a run. Each name stands once: a given setting (ZELTO_UMD0 too) replaces
// the one before it.
inline std::vector<std::string> run_environment(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("ZELTO_", 0) != 0) {
            env.push_back(*e);
        }
    }
    std::vector<std::string> given = {std::string("ZELTO_UMD0=") + ZELTO_DISC_DIR};
    given.insert(given.end(), settings.begin(), settings.end());
    for (const std::string& s : given) {
        const std::string name = s.substr(0, s.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(s);
    }
    return env;
}

// Starts the program, with the arguments given after its name and its input from /dev/null;
// finish_program waits for it.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& settings,
                           const std::string& output_path,
                           const std::vector<std::string>& args = {}) {
    std::vector<std::string> env = run_environment(settings);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

inline ProgramRun finish_program(pid_t pid, const std::string& output_path) {
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ProgramRun{code, read_text(output_path)};
}

// A whole run, its output in dir/output.txt.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& settings,
                              const std::string& dir, const std::vector<std::string>& args = {}) {
    const std::string output = dir + "/output.txt";
    return finish_program(start_program(program, settings, output, args), output);
}

inline ProgramRun run_headless(const std::vector<std::string>& settings, const std::string& dir) {
    return run_program(ZELTO_HEADLESS_PROGRAM, settings, dir);
}

} // namespace programs
