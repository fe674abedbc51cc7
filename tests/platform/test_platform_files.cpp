// Files: how console paths map to host folders, what may not leave them, reads, the table of
// open files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
        for (const char* file :
             {"/disc/resources/a.txt", "/disc/top.txt", "/outside.txt", "/stick/PSP/s.txt"}) {
            unlink((base + file).c_str());
        }
        for (const char* dir :
             {"/stick/PSP", "/stick", "/disc/resources/levels", "/disc/resources", "/disc", ""}) {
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
