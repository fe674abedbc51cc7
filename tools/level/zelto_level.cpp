// zelto-level: Tiled maps (.tmj) to level files (.level) and back, and a lint for level makers.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "level_file.h"
#include "level_meta.h"
#include "lint.h"
#include "tiled.h"

static const char* zelto_level_usage =
    "usage: zelto-level compile IN.tmj OUT.level      (and OUT.meta: name, hint, par)\n"
    "       zelto-level decompile IN.level OUT.tmj\n"
    "       zelto-level lint IN.tmj...\n";

static bool zelto_level_read(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// Writes through a temporary file beside the target and renames it into place, so that the
// target is either the old file or the whole new one.
static bool zelto_level_write(const std::string& path, const void* data, size_t size) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    // mkstemp makes the file private; give it the permissions of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const char* bytes = (const char*)data;
    size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? (size_t)n : 0;
    }
    int saved = errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        saved = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(name.data());
        fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), strerror(saved));
    }
    return ok;
}

static void zelto_level_print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        fprintf(stderr, "%s\n", line.c_str());
    }
}

static int zelto_level_compile(const std::string& in, const std::string& out) {
    std::string text;
    if (!zelto_level_read(in, &text)) {
        return 1;
    }
    TiledLevel level;
    std::vector<std::string> errors;
    tiled_read_map(text, in, &level, &errors);
    LevelFileData data;
    if (!errors.empty() || !tiled_compile(level, in, &data, &errors)) {
        zelto_level_print(errors);
        return 1;
    }
    const std::vector<uint8_t> bytes = level_file_write(data);
    if (!zelto_level_write(out, bytes.data(), bytes.size())) {
        return 1;
    }
    // The name, hint and par time the game shows go beside the level file, never into it.
    const std::string meta = level_meta_text(level);
    return zelto_level_write(level_meta_path(out), meta.data(), meta.size()) ? 0 : 1;
}

static int zelto_level_decompile(const std::string& in, const std::string& out) {
    std::string text;
    if (!zelto_level_read(in, &text)) {
        return 1;
    }
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    LevelFileData data;
    size_t trailing = 0;
    std::string error;
    std::string map;
    if (!level_file_read(bytes, &data, &trailing, &error) ||
        !tiled_decompile(data, trailing, &map, &error)) {
        fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    return zelto_level_write(out, map.data(), map.size()) ? 0 : 1;
}

static int zelto_level_lint(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& in : files) {
        std::string text;
        if (!zelto_level_read(in, &text)) {
            status = 1;
            continue;
        }
        TiledLevel level;
        std::vector<std::string> findings;
        tiled_read_map(text, in, &level, &findings);
        lint_level(level, in, &findings);
        zelto_level_print(findings);
        if (!findings.empty()) {
            status = 1;
        }
    }
    return status;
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
    fputs(zelto_level_usage, stderr);
    return 2;
}
