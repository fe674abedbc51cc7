// Files: how console paths map to host folders, what may not leave them, reads, writes on the
// memory stick, folders, the table of open files.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/io.h"

namespace {

// Writes through the host's own stdio and not the console calls, so the fixtures do not depend on
// the code under test. It returns nothing because a gtest ASSERT needs a void function; a failed
// one leaves only this helper.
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
    // Smaller than the test files on purpose: "disc file" is 9 bytes, so it arrives as reads of 7
    // and 2 before the 0 that ends the loop.
    char chunk[7] = {};
    int got = 0;
    while ((got = sceIoRead(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, (size_t)got);
    }
    // Closed before the result is judged, so that a read error does not keep a place in the table
    // of open files. After the loop, got is 0 at the end of the file and negative on an error.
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
    // The close comes before either result is looked at, so a failed write still gives its
    // descriptor back. The write's error is then reported ahead of the close's, as it happened
    // first.
    const int closed = sceIoClose(fd);
    if (put < 0) {
        return put;
    }
    // A short write has no error code of its own; it becomes -EIO so that callers can compare
    // against 0.
    if (put != (int)text.size()) {
        return -EIO;
    }
    return closed;
}

// Looks at a host path without the console calls, to see what they really left on the host. A file
// that exists but is empty gives "", which the fault test tells apart from "(missing)".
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

// Builds a small disc and memory stick for each test and points the two environment variables at
// them. The folders are siblings, with outside.txt beside them, so a path that climbs out with
// ".." would reach a file that exists: when such a path fails, it was refused, not merely missing.
class ConsoleFiles : public ::testing::Test {
  protected:
    std::string base;

    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process reuse the name, so the tree has to be gone by the time the next one starts:
        // mkdir fails on a folder that is still there, and the ASSERT stops the set-up.
        base = std::string(ZELTO_BINARY_DIR) + "/test_platform_files." + std::to_string(getpid());
        // Parents come before their children, as mkdir makes one level at a time; the empty name
        // is base itself.
        for (const char* dir :
             {"", "/disc", "/disc/resources", "/disc/resources/levels", "/stick", "/stick/PSP"}) {
            ASSERT_EQ(mkdir((base + dir).c_str(), 0777), 0) << base + dir;
        }
        write_file(base + "/disc/resources/a.txt", "disc file");
        write_file(base + "/disc/top.txt", "top of the disc");
        write_file(base + "/outside.txt", "outside the disc");
        write_file(base + "/stick/PSP/s.txt", "stick file");
        // Read before the setenv calls below replace the values.
        saved_umd0 = save("ZELTO_UMD0");
        saved_ms0 = save("ZELTO_MS0");
        setenv("ZELTO_UMD0", (base + "/disc").c_str(), 1);
        setenv("ZELTO_MS0", (base + "/stick").c_str(), 1);
    }

    void TearDown() override {
        // The fault outlives the test that set it, and a failed ASSERT can leave a test before it
        // turns the fault off, so it is cleared here for the tests that follow.
        host_io_fault_off();
        restore("ZELTO_UMD0", saved_umd0);
        restore("ZELTO_MS0", saved_ms0);
        // Holds the names that the tests between them may leave behind; unlinking one that this
        // test never made simply fails, and the result is ignored. A test that makes a file under
        // another name must remove it itself or add it here, or the rmdir calls below find a
        // folder that is not empty.
        for (const char* file : {"/disc/resources/a.txt", "/disc/top.txt", "/outside.txt",
                                 "/stick/PSP/s.txt", "/stick/PSP/new.txt", "/stick/PSP/b.txt",
                                 "/stick/PSP/link", "/stick/PSP/SAVE/x.txt", "/victim.txt"}) {
            unlink((base + file).c_str());
        }
        // Children before parents, because rmdir removes only empty folders.
        for (const char* dir : {"/stick/PSP/SAVE/inner", "/stick/PSP/SAVE", "/stick/PSP", "/stick",
                                "/disc/resources/levels", "/disc/resources", "/disc", ""}) {
            rmdir((base + dir).c_str());
        }
    }

  private:
    // Keeps an unset variable apart from one set to an empty value, so that restore can put back
    // exactly what was there.
    struct Saved {
        bool set;
        std::string value;
    };
    Saved saved_umd0 = {false, {}};
    Saved saved_ms0 = {false, {}};

    // Copies the value into a string, as the pointer from getenv may not survive a later setenv.
    // The second test for null is needed because a std::string cannot be made from a null pointer.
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

// Each file of the fixture has its own text, so the comparison shows which file was opened and not
// only that one was.
TEST_F(ConsoleFiles, PathMapping) {
    struct Case {
        std::string path;
        std::string expected; // the file's text, or "(fails)"
    };
    // The ".." cases count levels. From /resources/levels two steps up reach the disc's root, so
    // "../../top.txt" is still inside and opens; a third step leaves the disc and is refused,
    // although outside.txt is there.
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

// The working folder belongs to the whole process, so it is noted first and put back at the end
// for the tests that follow.
TEST_F(ConsoleFiles, RelativeHostPathIsFromTheWorkingFolder) {
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
    EXPECT_EQ(read_console_file("outside.txt"), "outside the disc");
    EXPECT_EQ(read_console_file("./disc/../outside.txt"), "outside the disc");
    ASSERT_EQ(chdir(cwd), 0);
}

// Unset and empty both mean that there is no stick. Unlike the disc, it has no folder to fall back
// on. TearDown puts the variable back.
TEST_F(ConsoleFiles, MemoryStickWithoutFolderFails) {
    unsetenv("ZELTO_MS0");
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "(fails)");
    setenv("ZELTO_MS0", "", 1);
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "(fails)");
}

TEST_F(ConsoleFiles, DiscWithoutSettingIsTheFolderBesideTheProgram) {
    // The tests are built beside the build's disc folder.
    const std::string disc = std::string(ZELTO_BINARY_DIR) + "/disc";
    // The result is ignored because the build may have made the folder already; it is shared, so
    // it is left in place afterwards.
    mkdir(disc.c_str(), 0777);
    // The process id keeps this file clear of the disc's real files and of other test processes.
    const std::string name = "test_platform_files." + std::to_string(getpid()) + ".txt";
    write_file(disc + "/" + name, "beside the program");
    unsetenv("ZELTO_UMD0");
    EXPECT_EQ(read_console_file("umd0:/" + name), "beside the program");
    setenv("ZELTO_UMD0", "", 1); // empty counts as unset
    EXPECT_EQ(read_console_file("umd0:/" + name), "beside the program");
    // This file lies outside base, where TearDown does not look.
    unlink((disc + "/" + name).c_str());
}

// The 9 bytes of "disc file" come as 4 and then 5. The read of 0 bytes between them must not move
// the position, or the second part would be shorter.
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
    // On the host, 0 is standard input; console descriptors are numbers of their own, and 0 is not
    // one of them.
    EXPECT_LT(sceIoRead(0, &byte, 1), 0);
    EXPECT_LT(sceIoRead(9999, &byte, 1), 0);
    EXPECT_LT(sceIoClose(9999), 0);
    const SceUID fd = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    // Nothing is opened between the two closes, so the number cannot have been given to another
    // file in the meantime.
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
    // In "ms0:/PSP/../../outside.txt" the first ".." only returns to the stick's root and the
    // second leaves it, so the answer is -ENOENT even though the file exists on the host. The disc
    // answers -EROFS both for a file it has and for one it lacks.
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
    // These two were named with PSP_O_TRUNC above. Reading them on the host shows that the refusal
    // came before anything was emptied.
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
    // The refused PSP_O_TRUNC must not have emptied the file first.
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "stick file");
    EXPECT_EQ(sceIoOpen("ms0:/PSP/s.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_EXCL, 0666), -EEXIST);
}

TEST_F(ConsoleFiles, ALinkPlantedAtAFileWrittenIsNotFollowed) {
    write_file(base + "/victim.txt", "someone's file");
    ASSERT_EQ(symlink((base + "/victim.txt").c_str(), (base + "/stick/PSP/link").c_str()), 0);
    // -ELOOP is what a host open gives for a link it was told not to follow. The link points out
    // of the stick's folder, so following it would change a file that the stick does not hold.
    EXPECT_EQ(write_console_file("ms0:/PSP/link", "overwritten"), -ELOOP);
    EXPECT_EQ(host_file_text(base + "/victim.txt"), "someone's file");
    // Renaming a file over the link replaces the link, not the file it points to.
    ASSERT_EQ(write_console_file("ms0:/PSP/new.txt", "new"), 0);
    EXPECT_EQ(sceIoRename("ms0:/PSP/new.txt", "ms0:/PSP/link"), 0);
    EXPECT_EQ(host_file_text(base + "/victim.txt"), "someone's file");
    // The name now belongs to an ordinary file, so it opens and gives the text that was moved
    // there.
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
    // A save can thus be written under a second name and moved over the old one in one step.
    EXPECT_EQ(sceIoRename("ms0:/PSP/new.txt", "ms0:/PSP/s.txt"), 0) << "over an existing file";
    EXPECT_EQ(read_console_file("ms0:/PSP/s.txt"), "new");
    EXPECT_EQ(read_console_file("ms0:/PSP/new.txt"), "(fails)");
    EXPECT_EQ(sceIoRename("ms0:/PSP/new.txt", "ms0:/PSP/b.txt"), -ENOENT) << "nothing to rename";
    EXPECT_EQ(sceIoRename("ms0:/PSP/s.txt", "ms0:/PSP/SAVE"), -EISDIR) << "a folder is kept";
    EXPECT_EQ(sceIoRename("ms0:/PSP/SAVE", "ms0:/PSP/b.txt"), -EISDIR) << "only files move";
    EXPECT_EQ(sceIoRename("ms0:/PSP/s.txt", "umd0:/resources/s.txt"), -EROFS);
    // Moving a file also takes it away from its old place, so a disc file is refused as the source
    // as well as the target.
    EXPECT_EQ(sceIoRename("umd0:/resources/a.txt", "ms0:/PSP/a.txt"), -EROFS);
    EXPECT_EQ(sceIoRename("ms0:/PSP/s.txt", "ms0:/../s.txt"), -ENOENT);
    // None of the refused renames above may have moved or changed the source.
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
    // A positive result is one entry, 0 is the end and a negative one an error; got is kept
    // outside the loop so that the end can be told from an error below.
    while ((got = sceIoDread(fd, &entry)) > 0) {
        const std::string name = entry.d_name;
        seen.insert(name);
        if (name == "x.txt") {
            // The mode also carries permission bits, so only the type bits are compared.
            EXPECT_EQ(entry.d_stat.st_mode & FIO_S_IFMT, (unsigned)FIO_S_IFREG);
            EXPECT_EQ(entry.d_stat.st_size, 5);
            // The year is the calendar year, not the count from 1900 that the host's struct tm
            // uses.
            EXPECT_GE(entry.d_stat.st_modify.year, 2024);
        } else if (name == "inner") {
            EXPECT_EQ(entry.d_stat.st_mode & FIO_S_IFMT, (unsigned)FIO_S_IFDIR);
        }
    }
    EXPECT_EQ(got, 0) << "the end of the list";
    // A set, because the host promises no order for a folder's entries. Comparing it whole also
    // shows that "." and ".." were left out.
    EXPECT_EQ(seen, (std::set<std::string>{"inner", "x.txt"}));
    EXPECT_EQ(sceIoDread(fd, &entry), 0) << "and again after it";
    char byte = 0;
    EXPECT_EQ(sceIoRead(fd, &byte, 1), -EBADF) << "a folder is not read as a file";
    // The refused close must leave the folder open: the sceIoDclose after it still succeeds, and
    // only the second one fails.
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

// A pipe or a device where a file is looked for is said to be no file, not a folder, and a pipe
// without a writer holds nothing up. Set aside, it is moved as it is, never opened.
TEST_F(ConsoleFiles, APipeOrADeviceIsNoFile) {
    const std::string pipe_path = base + "/stick/PSP/pipe";
    const std::string device_link = base + "/stick/PSP/zero";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0666), 0);
    ASSERT_EQ(symlink("/dev/zero", device_link.c_str()), 0);
    ASSERT_EQ(mkdir((base + "/stick/PSP/SAVE").c_str(), 0777), 0);
    const struct {
        std::string path;
        int flags;
        int expected;
    } cases[] = {
        {"ms0:/PSP/pipe", PSP_O_RDONLY, -ENOTSUP},
        {"ms0:/PSP/pipe", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, -ENOTSUP},
        {"ms0:/PSP/zero", PSP_O_RDONLY, -ENOTSUP}, // a link to /dev/zero, read
        {"/dev/zero", PSP_O_RDONLY, -ENOTSUP},
        {"/dev/null", PSP_O_RDONLY, -ENOTSUP},
        {"ms0:/PSP/SAVE", PSP_O_RDONLY, -EISDIR},
        {"ms0:/PSP", PSP_O_WRONLY | PSP_O_CREAT, -EISDIR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sceIoOpen(c.path.c_str(), c.flags, 0666), c.expected)
            << c.path << " (flags " << c.flags << ")";
    }
    // Set aside: only the name moves.
    EXPECT_EQ(sceIoRename("ms0:/PSP/pipe", "ms0:/PSP/pipe.bad"), 0);
    struct stat info = {};
    // lstat and not stat, so that a link is seen as itself; stat on zero.bad would describe
    // /dev/zero.
    ASSERT_EQ(lstat((base + "/stick/PSP/pipe.bad").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(sceIoRename("ms0:/PSP/zero", "ms0:/PSP/zero.bad"), 0);
    ASSERT_EQ(lstat((base + "/stick/PSP/zero.bad").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(sceIoRename("ms0:/PSP/SAVE", "ms0:/PSP/SAVE.bad"), -EISDIR) << "a folder stays";
    // Nor is a pipe or a device replaced by a file.
    ASSERT_EQ(write_console_file("ms0:/PSP/new.txt", "new"), 0);
    // A plain host rename would quietly put the new file in the pipe's place.
    EXPECT_EQ(sceIoRename("ms0:/PSP/new.txt", "ms0:/PSP/pipe.bad"), -EEXIST);
    ASSERT_EQ(lstat((base + "/stick/PSP/pipe.bad").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // TearDown does not know the .bad names, so they go here; SAVE and new.txt are on its lists.
    for (const char* name : {"/stick/PSP/pipe.bad", "/stick/PSP/zero.bad"}) {
        unlink((base + name).c_str());
    }
}

// Faults on the memory stick: its calls counted, the chosen one failing with its error and
// doing nothing, once or from then on; the disc and host paths are not counted.
TEST_F(ConsoleFiles, AFaultFailsTheChosenCallOnTheStick) {
    ASSERT_EQ(sceIoMkdir("ms0:/PSP/SAVE", 0777), 0);
    ASSERT_EQ(write_console_file("ms0:/PSP/SAVE/x.txt", "12345"), 0);
    // Each call once, in this order; the fault at each in turn. A call on a descriptor that
    // could not be opened is not made.
    const int skipped = 1;
    // Every branch adds exactly one result, even for a call not made, so the 15 places stay fixed:
    // 0 to 2 are the disc's calls and 3 to 14 are the stick's calls 1 to 12. Each is 0 on success,
    // a negative error, or skipped, which is 1 and so cannot be taken for either.
    const auto calls = [&](std::vector<int>* results) {
        char bytes[8] = {};
        const SceUID disc = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777); // not counted
        results->push_back(disc > 0 ? 0 : disc);
        results->push_back(sceIoRead(disc, bytes, sizeof bytes) > 0 ? 0 : -1);
        results->push_back(sceIoClose(disc));
        const SceUID fd = sceIoOpen("ms0:/PSP/SAVE/y.txt", PSP_O_WRONLY | PSP_O_CREAT, 0666);
        results->push_back(fd > 0 ? 0 : fd); // 1
        const int put = fd > 0 ? sceIoWrite(fd, "abc", 3) : skipped;
        results->push_back(put == 3 ? 0 : put);                                   // 2
        results->push_back(fd > 0 ? sceIoClose(fd) : skipped);                    // 3
        const SceUID read = sceIoOpen("ms0:/PSP/SAVE/x.txt", PSP_O_RDONLY, 0777); // 4
        results->push_back(read > 0 ? 0 : read);
        // A read returns a byte count; std::min with 0 turns any count into 0 and lets a negative
        // error through.
        results->push_back(read > 0 ? std::min(sceIoRead(read, bytes, sizeof bytes), 0)
                                    : skipped);                      // 5
        results->push_back(read > 0 ? sceIoClose(read) : skipped);   // 6
        results->push_back(sceIoMkdir("ms0:/PSP/SAVE/inner", 0777)); // 7
        const int renamed = sceIoRename("ms0:/PSP/SAVE/x.txt", "ms0:/PSP/SAVE/z.txt");
        results->push_back(renamed);                                                     // 8
        results->push_back(renamed == 0 ? sceIoRemove("ms0:/PSP/SAVE/z.txt") : skipped); // 9
        const SceUID folder = sceIoDopen("ms0:/PSP/SAVE");                               // 10
        SceIoDirent entry = {};
        results->push_back(folder > 0 ? 0 : folder);
        results->push_back(folder > 0 ? std::min(sceIoDread(folder, &entry), 0) : skipped); // 11
        results->push_back(folder > 0 ? sceIoDclose(folder) : skipped);                     // 12
    };
    // Brings the stick back to what the calls expect, whichever of them failed last time. It works
    // on the host directly, so it neither counts as a stick call nor meets the fault. TearDown
    // does not know y.txt and z.txt, so the test has to finish clean as well.
    const auto reset = [&] {
        unlink((base + "/stick/PSP/SAVE/y.txt").c_str());
        unlink((base + "/stick/PSP/SAVE/z.txt").c_str());
        rmdir((base + "/stick/PSP/SAVE/inner").c_str());
        write_file(base + "/stick/PSP/SAVE/x.txt", "12345");
    };
    std::vector<int> results;
    // Calls are numbered from 1, so a fault at 0 strikes none and only the counting is left. The
    // count starts over here: the stick calls made above are not among the 12.
    host_io_fault_at(0, 0);
    calls(&results);
    EXPECT_EQ(host_io_calls(), 12u) << "the disc's calls are not counted";
    EXPECT_FALSE(host_io_fault_struck());
    EXPECT_EQ(results, std::vector<int>(15, 0));
    // Goes one past the last call: at 13 the fault is set but never reached, and each result must
    // be 0.
    for (uint64_t n = 1; n <= 13; ++n) {
        for (const bool onwards : {false, true}) {
            SCOPED_TRACE("call " + std::to_string(n) + (onwards ? " on" : ""));
            reset();
            results.clear();
            host_io_fault_at(n, ENOSPC, onwards);
            calls(&results);
            EXPECT_EQ(host_io_fault_struck(), n <= 12);
            // The disc's three calls first; then the stick's, the one at n failing as chosen.
            for (size_t i = 3; i < results.size(); ++i) {
                const uint64_t call = i - 2;
                const int expected = call == n || (onwards && call > n) ? -ENOSPC : 0;
                // Up to call n nothing may be skipped; after it, a call is skipped when the one it
                // needs failed. With n = 4, opening x.txt gives -ENOSPC and calls 5 and 6 are
                // skipped. Skipped calls are not counted by the host, but they come only after the
                // fault has struck, so the number n still means the call intended.
                if (call <= n || results[i] != skipped) {
                    EXPECT_EQ(results[i], expected) << "call " << call;
                }
            }
            // Opening the disc's file works even while the stick's calls fail.
            EXPECT_EQ(results[0], 0);
        }
    }
    host_io_fault_off();

    // What a failed call leaves: as if it had not been made.
    const struct {
        uint64_t call;
        std::string what;
        // Looks at the host's files after the run and tells whether the failed call left them as
        // they were.
        std::function<bool()> left_alone;
    } left[] = {
        {1, "no file is made",
         [&] { return host_file_text(base + "/stick/PSP/SAVE/y.txt") == "(missing)"; }},
        {2, "nothing is written",
         [&] { return host_file_text(base + "/stick/PSP/SAVE/y.txt").empty(); }},
        {7, "no folder is made",
         [&] { return access((base + "/stick/PSP/SAVE/inner").c_str(), F_OK) != 0; }},
        {8, "nothing is renamed",
         [&] { return host_file_text(base + "/stick/PSP/SAVE/x.txt") == "12345"; }},
        {9, "nothing is removed",
         [&] { return host_file_text(base + "/stick/PSP/SAVE/z.txt") == "12345"; }},
    };
    for (const auto& c : left) {
        reset();
        results.clear();
        // The fault stays on, so no later stick call can hide what the failed one left. At 9, for
        // example, the rename has succeeded and the removal fails, so z.txt must still hold
        // "12345".
        host_io_fault_at(c.call, EIO, true);
        calls(&results);
        host_io_fault_off();
        EXPECT_TRUE(c.left_alone()) << "call " << c.call << ": " << c.what;
    }
    reset();
    // A close that fails frees its descriptor all the same: the table does not fill up.
    for (int i = 0; i < 100; ++i) {
        const SceUID fd = sceIoOpen("ms0:/PSP/SAVE/x.txt", PSP_O_RDONLY, 0777);
        ASSERT_GT(fd, 0) << "open " << i;
        // Setting the fault starts the count again, so the close is call 1 and fails. The second
        // close is past the fault, and its -EBADF comes from the descriptor being gone. With 100
        // rounds and room for 64 files, a place lost in each round would make an open fail.
        host_io_fault_at(1, EIO);
        EXPECT_EQ(sceIoClose(fd), -EIO);
        EXPECT_EQ(sceIoClose(fd), -EBADF) << "it is closed";
    }
    host_io_fault_off();
    EXPECT_EQ(read_console_file("ms0:/PSP/SAVE/x.txt"), "12345") << "no fault once it is off";
    reset();
    unlink((base + "/stick/PSP/SAVE/y.txt").c_str());
    unlink((base + "/stick/PSP/SAVE/z.txt").c_str());
}

TEST_F(ConsoleFiles, OpenFilesAreBounded) {
    std::vector<SceUID> open;
    for (;;) {
        const SceUID fd = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777);
        if (fd < 0) {
            break;
        }
        open.push_back(fd);
        // Also ends the loop if the opens are never refused.
        ASSERT_LE(open.size(), 64u) << "more files open than the table holds";
    }
    // Exactly 64 also means that tests run earlier in this process left no descriptor open.
    EXPECT_EQ(open.size(), 64u);
    // Closing one makes room for one.
    EXPECT_EQ(sceIoClose(open.back()), 0);
    open.pop_back();
    const SceUID again = sceIoOpen("umd0:/resources/a.txt", PSP_O_RDONLY, 0777);
    EXPECT_GE(again, 0);
    open.push_back(again);
    // The table serves the whole process, so each place is given back for the tests that follow.
    for (const SceUID fd : open) {
        EXPECT_EQ(sceIoClose(fd), 0);
    }
}

TEST_F(ConsoleFiles, AServedPathReadsItsBytesUntilServedAgain) {
    // Served in place of the disc's file, which stays as it is for the other paths.
    const std::string path = "umd0:/resources/a.txt";
    // The disc has no file of this name, so the text can come only from the served bytes. The
    // length is given separately and leaves out the closing zero. Nothing here withdraws a served
    // path, so these names should stay this test's own.
    host_file_serve("umd0:/resources/levels/Served.level", "first bytes", 11);
    EXPECT_EQ(read_console_file("umd0:/resources/levels/Served.level"), "first bytes");
    EXPECT_EQ(read_console_file(path), "disc file");

    // An open file keeps the bytes it was opened with; later opens read the new ones.
    const SceUID open_before = sceIoOpen("umd0:/resources/levels/Served.level", PSP_O_RDONLY, 0);
    ASSERT_GT(open_before, 0);
    host_file_serve("umd0:/resources/levels/Served.level", "second, longer bytes", 20);
    char chunk[32] = {};
    // The buffer has room for all 20 new bytes, so getting 11 shows that the open file kept its
    // old length as well as its old text.
    EXPECT_EQ(sceIoRead(open_before, chunk, sizeof chunk), 11);
    EXPECT_EQ(std::string(chunk, 11), "first bytes");
    EXPECT_EQ(sceIoRead(open_before, chunk, sizeof chunk), 0) << "then the end of the file";
    EXPECT_EQ(sceIoClose(open_before), 0);
    EXPECT_EQ(read_console_file("umd0:/resources/levels/Served.level"), "second, longer bytes");

    // Exactly the path served: another spelling of it is the device's file, which is missing.
    EXPECT_EQ(read_console_file("umd0:/resources/./levels/Served.level"), "(fails)");
    // An empty file.
    host_file_serve("umd0:/resources/levels/Empty.level", nullptr, 0);
    // No bytes and a length of 0 still make a file: it opens and reads as "", where a missing one
    // would give "(fails)".
    EXPECT_EQ(read_console_file("umd0:/resources/levels/Empty.level"), "");
}

} // namespace
