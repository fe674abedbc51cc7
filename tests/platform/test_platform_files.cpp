// Files: how console paths map to host folders, what may not leave them, reads, writes on the
// memory stick, folders, the table of open files.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/io.h"

namespace {

void write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << "cannot write " << path;
    fputs(text.c_str(), file);
    fclose(file);
}

// Reads the whole file at a console path; "(fails)" when it cannot be opened.
std::string read_console_file(const std::string& path) {
    const SceUID fd = sceIoOpen(path.c_str(), PSP_O_RDONLY, 0777);
    if (fd < 0) {
        return "(fails)";
    }
    std::string text;
    char chunk[7] = {};
    int got = 0;
    while ((got = sceIoRead(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, (size_t)got);
    }
    sceIoClose(fd);
    return got < 0 ? "(read error)" : text;
}

// Writes text as a new file at a console path, as a save would; the first failing call's result.
int write_console_file(const std::string& path, const std::string& text) {
    const SceUID fd = sceIoOpen(path.c_str(), PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0666);
    if (fd < 0) {
        return fd;
    }
    const int put = sceIoWrite(fd, text.data(), (SceSize)text.size());
    const int closed = sceIoClose(fd);
    if (put < 0) {
        return put;
    }
    if (put != (int)text.size()) {
        return -EIO;
    }
    return closed;
}

std::string host_file_text(const std::string& path) {
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        return "(missing)";
    }
    std::string text;
    char chunk[64];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    fclose(file);
    return text;
}

class ConsoleFiles : public ::testing::Test {
  protected:
    std::string base;

    void SetUp() override {
        base = std::string(ZELTO_BINARY_DIR) + "/test_platform_files." + std::to_string(getpid());
        for (const char* dir :
             {"", "/disc", "/disc/resources", "/disc/resources/levels", "/stick", "/stick/PSP"}) {
            ASSERT_EQ(mkdir((base + dir).c_str(), 0777), 0) << base + dir;
        }
        write_file(base + "/disc/resources/a.txt", "disc file");
        write_file(base + "/disc/top.txt", "top of the disc");
        write_file(base + "/outside.txt", "outside the disc");
        write_file(base + "/stick/PSP/s.txt", "stick file");
        saved_umd0 = save("ZELTO_UMD0");
        saved_ms0 = save("ZELTO_MS0");
        setenv("ZELTO_UMD0", (base + "/disc").c_str(), 1);
        setenv("ZELTO_MS0", (base + "/stick").c_str(), 1);
    }

    void TearDown() override {
        restore("ZELTO_UMD0", saved_umd0);
        restore("ZELTO_MS0", saved_ms0);
        for (const char* file : {"/disc/resources/a.txt", "/disc/top.txt", "/outside.txt",
                                 "/stick/PSP/s.txt", "/stick/PSP/new.txt", "/stick/PSP/b.txt",
                                 "/stick/PSP/link", "/stick/PSP/SAVE/x.txt", "/victim.txt"}) {
            unlink((base + file).c_str());
        }
        for (const char* dir : {"/stick/PSP/SAVE/inner", "/stick/PSP/SAVE", "/stick/PSP", "/stick",
                                "/disc/resources/levels", "/disc/resources", "/disc", ""}) {
            rmdir((base + dir).c_str());
        }
    }

  private:
    struct Saved {
        bool set;
        std::string value;
    };
    Saved saved_umd0 = {false, {}};
    Saved saved_ms0 = {false, {}};

    static Saved save(const char* name) {
        const char* value = getenv(name);
        return Saved{value != nullptr, value != nullptr ? value : ""};
    }
    static void restore(const char* name, const Saved& saved) {
        if (saved.set) {
            setenv(name, saved.value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
};

TEST_F(ConsoleFiles, PathMapping) {
    struct Case {
        std::string path;
        std::string expected; // the file's text, or "(fails)"
    };
    const std::vector<Case> cases = {
        {"umd0:/resources/a.txt", "disc file"},
        {"umd0:resources/a.txt", "disc file"},
        {"umd0:/top.txt", "top of the disc"},
        {"umd0://resources/./a.txt", "disc file"},
        {"umd0:/resources/../resources/a.txt", "disc file"},
        {"umd0:/resources/levels/../../top.txt", "top of the disc"},
        {"umd0:/resources/missing.txt", "(fails)"},
        {"umd0:/resources", "(fails)"}, // a folder is not a file
        {"umd0:/", "(fails)"},
        // Leaving the disc's folder through "..", even towards a file that exists.
        {"umd0:/../outside.txt", "(fails)"},
        {"umd0:/resources/../../outside.txt", "(fails)"},
        {"umd0:/resources/levels/../../../outside.txt", "(fails)"},
        {"umd0:..", "(fails)"},
        {"ms0:/PSP/s.txt", "stick file"},
        {"ms0:/PSP/../PSP/s.txt", "stick file"},
        {"ms0:/../outside.txt", "(fails)"},
        {"ms0:/../disc/top.txt", "(fails)"},
        // Unknown devices, in any spelling.
        {"host0:/outside.txt", "(fails)"},
        {"UMD0:/resources/a.txt", "(fails)"},
        {"disc0:/resources/a.txt", "(fails)"},
        {":/outside.txt", "(fails)"},
        // No device: a host path, as given.
        {base + "/outside.txt", "outside the disc"},
        {base + "/disc/../outside.txt", "outside the disc"},
        {base + "/missing.txt", "(fails)"},
        {"", "(fails)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_console_file(c.path), c.expected) << "path '" << c.path << "'";
    }
}

TEST_F(ConsoleFiles, RelativeHostPathIsFromTheWorkingFolder) {
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
    EXPECT_EQ(read_console_file("outside.txt"), "outside the disc");
    EXPECT_EQ(read_console_file("./disc/../outside.txt"), "outside the disc");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ConsoleFiles, MemoryStickWithoutFolderFails) {
    unsetenv("ZELTO_MS0");
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "(fails)");
    setenv("ZELTO_MS0", "", 1);
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "(fails)");
}

TEST_F(ConsoleFiles, DiscWithoutSettingIsTheFolderBesideTheProgram) {
    // The tests are built beside the build's disc folder.
    const std::string disc = std::string(ZELTO_BINARY_DIR) + "/disc";
    mkdir(disc.c_str(), 0777);
    const std::string name = "test_platform_files." + std::to_string(getpid()) + ".txt";
    write_file(disc + "/" + name, "beside the program");
    unsetenv("ZELTO_UMD0");
    EXPECT_EQ(read_console_file("umd0:/" + name), "beside the program");
    setenv("ZELTO_UMD0", "", 1); // empty counts as unset
    EXPECT_EQ(read_console_file("umd0:/" + name), "beside the program");
    unlink((disc + "/" + name).c_str());
}

TEST_F(ConsoleFiles, ReadsGiveWhatIsLeftThenZero) {
    const SceUID fd = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777);
    ASSERT_GE(fd, 0);
    char bytes[16] = {};
    EXPECT_EQ(sceIoRead(fd, bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "disc");
    EXPECT_EQ(sceIoRead(fd, bytes, 0), 0);
    EXPECT_EQ(sceIoRead(fd, bytes, sizeof bytes), 5) << "a short read returns what was left";
    EXPECT_EQ(std::string(bytes, 5), " file");
    EXPECT_EQ(sceIoRead(fd, bytes, sizeof bytes), 0) << "at the end of the file";
    EXPECT_LT(sceIoRead(fd, nullptr, 1), 0) << "no destination";
    EXPECT_EQ(sceIoClose(fd), 0);
}

TEST_F(ConsoleFiles, BadDescriptorsAndFlagsAreRefused) {
    char byte = 0;
    EXPECT_LT(sceIoRead(-1, &byte, 1), 0);
    EXPECT_LT(sceIoRead(0, &byte, 1), 0);
    EXPECT_LT(sceIoRead(9999, &byte, 1), 0);
    EXPECT_LT(sceIoClose(9999), 0);
    const SceUID fd = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_LT(sceIoClose(fd), 0) << "closed twice";
    EXPECT_LT(sceIoRead(fd, &byte, 1), 0) << "read after close";
    // Only reading is supported: write (2), create (0x0200) and read-write (3) are refused.
    for (const int flags : {0, 2, 3, PSP_O_RDONLY | 0x0200}) {
        EXPECT_LT(sceIoOpen("umd0:/resources/a.txt", flags, 0777), 0) << "flags " << flags;
    }
    EXPECT_LT(sceIoOpen(nullptr, PSP_O_RDONLY, 0777), 0);
}

TEST_F(ConsoleFiles, TheMemoryStickIsWrittenAndNothingElse) {
    EXPECT_EQ(write_console_file("ms0:/PSP/new.txt", "saved"), 0);
    EXPECT_EQ(read_console_file("ms0:/PSP/new.txt"), "saved");
    EXPECT_EQ(write_console_file("ms0:/PSP/new.txt", "again"), 0) << "emptied, then written";
    EXPECT_EQ(read_console_file("ms0:/PSP/new.txt"), "again");

    struct Case {
        std::string path;
        int expected;
    };
    const std::vector<Case> refused = {
        {"umd0:/resources/b.txt", -EROFS}, // the disc is read only
        {"umd0:/resources/a.txt", -EROFS},
        {base + "/b.txt", -EACCES}, // so is every host path
        {"ms0:/../b.txt", -ENOENT}, // out of the stick's folder
        {"ms0:/PSP/../../outside.txt", -ENOENT},
        {"host0:/b.txt", -ENOENT},
        {"ms0:/PSP", -EISDIR}, // a folder is not a file
        {"ms0:/MISSING/b.txt", -ENOENT},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(write_console_file(c.path, "x"), c.expected) << "path '" << c.path << "'";
    }
    EXPECT_EQ(host_file_text(base + "/outside.txt"), "outside the disc");
    EXPECT_EQ(host_file_text(base + "/disc/resources/a.txt"), "disc file");

    // Reading a file opened for writing, or writing one opened for reading, is refused.
    const SceUID reading = sceIoOpen("ms0:/PSP/s.txt", PSP_O_RDONLY, 0777);
    ASSERT_GE(reading, 0);
    EXPECT_EQ(sceIoWrite(reading, "x", 1), -EBADF);
    EXPECT_EQ(sceIoClose(reading), 0);
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "stick file");
    // Creating or emptying needs write access.
    EXPECT_EQ(sceIoOpen("ms0:/PSP/b.txt", PSP_O_RDONLY | PSP_O_CREAT, 0666), -EINVAL);
    EXPECT_EQ(sceIoOpen("ms0:/PSP/s.txt", PSP_O_RDONLY | PSP_O_TRUNC, 0666), -EINVAL);
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "stick file");
    EXPECT_EQ(sceIoOpen("ms0:/PSP/s.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_EXCL, 0666), -EEXIST);
}

TEST_F(ConsoleFiles, ALinkPlantedAtAFileWrittenIsNotFollowed) {
    write_file(base + "/victim.txt", "someone's file");
    ASSERT_EQ(symlink((base + "/victim.txt").c_str(), (base + "/stick/PSP/link").c_str()), 0);
    EXPECT_EQ(write_console_file("ms0:/PSP/link", "overwritten"), -ELOOP);
    EXPECT_EQ(host_file_text(base + "/victim.txt"), "someone's file");
    // Renaming a file over the link replaces the link, not the file it points to.
    ASSERT_EQ(write_console_file("ms0:/PSP/new.txt", "new"), 0);
    EXPECT_EQ(sceIoRename("ms0:/PSP/new.txt", "ms0:/PSP/link"), 0);
    EXPECT_EQ(host_file_text(base + "/victim.txt"), "someone's file");
    EXPECT_EQ(read_console_file("ms0:/PSP/link"), "new");
    // Removing a link removes the link.
    ASSERT_EQ(symlink((base + "/victim.txt").c_str(), (base + "/stick/PSP/b.txt").c_str()), 0);
    EXPECT_EQ(sceIoRemove("ms0:/PSP/b.txt"), 0);
    EXPECT_EQ(host_file_text(base + "/victim.txt"), "someone's file");
}

TEST_F(ConsoleFiles, FoldersRenamesAndRemovals) {
    EXPECT_EQ(sceIoMkdir("ms0:/PSP/SAVE", 0777), 0);
    EXPECT_EQ(sceIoMkdir("ms0:/PSP/SAVE", 0777), -EEXIST);
    EXPECT_EQ(sceIoMkdir("umd0:/resources/new", 0777), -EROFS);
    EXPECT_EQ(sceIoMkdir("ms0:/../made", 0777), -ENOENT);
    EXPECT_EQ(sceIoMkdir("ms0:/NO/SUCH", 0777), -ENOENT) << "one folder at a time";

    ASSERT_EQ(write_console_file("ms0:/PSP/new.txt", "new"), 0);
    EXPECT_EQ(sceIoRename("ms0:/PSP/new.txt", "ms0:/PSP/s.txt"), 0) << "over an existing file";
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "new");
    EXPECT_EQ(read_console_file("ms0:/PSP/new.txt"), "(fails)");
    EXPECT_EQ(sceIoRename("ms0:/PSP/new.txt", "ms0:/PSP/b.txt"), -ENOENT) << "nothing to rename";
    EXPECT_EQ(sceIoRename("ms0:/PSP/s.txt", "ms0:/PSP/SAVE"), -EISDIR) << "a folder is kept";
    EXPECT_EQ(sceIoRename("ms0:/PSP/SAVE", "ms0:/PSP/b.txt"), -EISDIR) << "only files move";
    EXPECT_EQ(sceIoRename("ms0:/PSP/s.txt", "umd0:/resources/s.txt"), -EROFS);
    EXPECT_EQ(sceIoRename("umd0:/resources/a.txt", "ms0:/PSP/a.txt"), -EROFS);
    EXPECT_EQ(sceIoRename("ms0:/PSP/s.txt", "ms0:/../s.txt"), -ENOENT);
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "new");

    EXPECT_EQ(sceIoRemove("ms0:/PSP/SAVE"), -EISDIR);
    EXPECT_EQ(sceIoRemove("umd0:/resources/a.txt"), -EROFS);
    EXPECT_EQ(sceIoRemove("ms0:/../outside.txt"), -ENOENT);
    EXPECT_EQ(host_file_text(base + "/outside.txt"), "outside the disc");
    EXPECT_EQ(sceIoRemove("ms0:/PSP/s.txt"), 0);
    EXPECT_EQ(sceIoRemove("ms0:/PSP/s.txt"), -ENOENT);
    write_file(base + "/stick/PSP/s.txt", "stick file"); // for TearDown
}

TEST_F(ConsoleFiles, AFolderIsListedWithoutItsDots) {
    ASSERT_EQ(sceIoMkdir("ms0:/PSP/SAVE", 0777), 0);
    ASSERT_EQ(sceIoMkdir("ms0:/PSP/SAVE/inner", 0777), 0);
    ASSERT_EQ(write_console_file("ms0:/PSP/SAVE/x.txt", "12345"), 0);
    const SceUID fd = sceIoDopen("ms0:/PSP/SAVE");
    ASSERT_GE(fd, 0);
    std::set<std::string> seen;
    SceIoDirent entry = {};
    int got = 0;
    while ((got = sceIoDread(fd, &entry)) > 0) {
        const std::string name = entry.d_name;
        seen.insert(name);
        if (name == "x.txt") {
            EXPECT_EQ(entry.d_stat.st_mode & FIO_S_IFMT, (unsigned)FIO_S_IFREG);
            EXPECT_EQ(entry.d_stat.st_size, 5);
            EXPECT_GE(entry.d_stat.st_modify.year, 2024);
        } else if (name == "inner") {
            EXPECT_EQ(entry.d_stat.st_mode & FIO_S_IFMT, (unsigned)FIO_S_IFDIR);
        }
    }
    EXPECT_EQ(got, 0) << "the end of the list";
    EXPECT_EQ(seen, (std::set<std::string>{"inner", "x.txt"}));
    EXPECT_EQ(sceIoDread(fd, &entry), 0) << "and again after it";
    char byte = 0;
    EXPECT_EQ(sceIoRead(fd, &byte, 1), -EBADF) << "a folder is not read as a file";
    EXPECT_EQ(sceIoClose(fd), -EBADF) << "nor closed as one";
    EXPECT_EQ(sceIoDclose(fd), 0);
    EXPECT_EQ(sceIoDclose(fd), -EBADF);

    EXPECT_LT(sceIoDopen("ms0:/PSP/SAVE/x.txt"), 0) << "a file is not a folder";
    EXPECT_LT(sceIoDopen("ms0:/../"), 0);
    EXPECT_LT(sceIoDopen(nullptr), 0);
    const SceUID file = sceIoOpen("ms0:/PSP/SAVE/x.txt", PSP_O_RDONLY, 0777);
    ASSERT_GE(file, 0);
    EXPECT_EQ(sceIoDread(file, &entry), -EBADF);
    EXPECT_EQ(sceIoDclose(file), -EBADF);
    EXPECT_EQ(sceIoClose(file), 0);
}

TEST_F(ConsoleFiles, OpenFilesAreBounded) {
    std::vector<SceUID> open;
    for (;;) {
        const SceUID fd = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777);
        if (fd < 0) {
            break;
        }
        open.push_back(fd);
        ASSERT_LE(open.size(), 64u) << "more files open than the table holds";
    }
    EXPECT_EQ(open.size(), 64u);
    // Closing one makes room for one.
    EXPECT_EQ(sceIoClose(open.back()), 0);
    open.pop_back();
    const SceUID again = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777);
    EXPECT_GE(again, 0);
    open.push_back(again);
    for (const SceUID fd : open) {
        EXPECT_EQ(sceIoClose(fd), 0);
    }
}

TEST_F(ConsoleFiles, AServedPathReadsItsBytesUntilServedAgain) {
    // Served in place of the disc's file, which stays as it is for the other paths.
    const std::string path = "umd0:/resources/a.txt";
    host_file_serve("umd0:/resources/levels/Served.level", "first bytes", 11);
    EXPECT_EQ(read_console_file("umd0:/resources/levels/Served.level"), "first bytes");
    EXPECT_EQ(read_console_file(path), "disc file");

    // An open file keeps the bytes it was opened with; later opens read the new ones.
    const SceUID open_before = sceIoOpen("umd0:/resources/levels/Served.level", PSP_O_RDONLY, 0);
    ASSERT_GT(open_before, 0);
    host_file_serve("umd0:/resources/levels/Served.level", "second, longer bytes", 20);
    char chunk[32] = {};
    EXPECT_EQ(sceIoRead(open_before, chunk, sizeof chunk), 11);
    EXPECT_EQ(std::string(chunk, 11), "first bytes");
    EXPECT_EQ(sceIoRead(open_before, chunk, sizeof chunk), 0) << "then the end of the file";
    EXPECT_EQ(sceIoClose(open_before), 0);
    EXPECT_EQ(read_console_file("umd0:/resources/levels/Served.level"), "second, longer bytes");

    // Exactly the path served: another spelling of it is the device's file, which is missing.
    EXPECT_EQ(read_console_file("umd0:/resources/./levels/Served.level"), "(fails)");
    // An empty file.
    host_file_serve("umd0:/resources/levels/Empty.level", nullptr, 0);
    EXPECT_EQ(read_console_file("umd0:/resources/levels/Empty.level"), "");
}

} // namespace
