// The host's output files: made afresh in place of a file or link, never through one; what is
// refused; and the rename that completes a temporary file, which must still be the file made.
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/common/out_file.h"

namespace {

namespace fs = std::filesystem;

// Runs the output file calls on real files and checks what they leave on disk: contents, links,
// folder entries and errno. A create, open or begin fills an OutFile, text goes through its
// stream, and close, finish or discard ends it. Finish and discard also take the temporary name,
// because they must check or remove what stands there. Each test has a folder named after itself,
// emptied before the test and not after, so results stay there to look at and leftovers of an
// earlier run cannot disturb it.
class OutFileTest : public testing::Test {
  protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = (fs::path(ZELTO_BINARY_DIR) / "tests" / "out_file" / info->name()).string();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // Follows links, and gives an empty string for a file that cannot be opened, so a missing file
    // and an empty one look alike here.
    static std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // A failed assertion leaves only this helper, not the test. The text may still sit in the
    // stream's buffer afterwards, so a write error can show as late as the flush or close.
    static void write(OutFile* out, const char* text) { ASSERT_GE(fputs(text, out->file), 0); }

    // Only the given names are left in the folder: no temporary file of our own.
    void expect_only(std::vector<std::string> names) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order, so both lists are sorted before they are
        // compared.
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    std::string dir_;
};

TEST_F(OutFileTest, ALinkAtTheNameIsReplacedAndItsTargetKept) {
    const std::string victim = dir_ + "/victim.txt";
    const std::string path = dir_ + "/out.txt";
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the next line.
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, path);
    OutFile out = {nullptr, 0, 0};
    ASSERT_TRUE(out_file_create(path.c_str(), &out)) << strerror(errno);
    write(&out, "new");
    ASSERT_TRUE(out_file_close(&out));
    EXPECT_EQ(read(victim), "keep");
    // Reading the path would follow a link and find the new text either way; this check and the
    // victim's content show that the link itself was replaced.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read(path), "new");
    expect_only({"victim.txt", "out.txt"});
}

TEST_F(OutFileTest, WhatCannotBeReplacedIsRefusedWithItsReason) {
    fs::create_directory(dir_ + "/folder");
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir_ + "/folder", EISDIR},
        {dir_ + "/no/such/folder/out.txt", ENOENT},
        {"/dev/null", EEXIST}, // a device is no file to replace
    };
    for (const auto& c : cases) {
        OutFile out = {nullptr, 0, 0};
        // Cleared so that an error left by an earlier case cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(out_file_create(c.path.c_str(), &out)) << c.path;
        EXPECT_EQ(errno, c.error) << c.path << ": expected " << strerror(c.error) << ", got "
                                  << strerror(errno);
        // A refused create must leave no stream that the caller would have to close.
        EXPECT_EQ(out.file, nullptr) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(dir_ + "/folder"));
    expect_only({"folder"});
}

TEST_F(OutFileTest, AStreamOpensADeviceAsItIsAndAFileAfresh) {
    OutFile out = {nullptr, 0, 0};
    ASSERT_TRUE(out_file_open("/dev/null", &out)) << strerror(errno);
    write(&out, "gone");
    EXPECT_TRUE(out_file_close(&out));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // This device fails every write with ENOSPC. The short line fits in the stream's buffer, so
    // writing it succeeds and the error comes out at the flush.
    ASSERT_TRUE(out_file_open("/dev/full", &out)) << strerror(errno);
    write(&out, "line\n");
    EXPECT_NE(fflush(out.file), 0) << "a full disk takes nothing";
    EXPECT_EQ(errno, ENOSPC);
    out_file_close(&out);

    const std::string path = dir_ + "/hashes.txt";
    const std::string other = dir_ + "/other.txt";
    std::ofstream(other) << "keep";
    // Both names now share one file. Truncating it in place would change the text under the other
    // name too, so "keep" there proves that a new file was made.
    fs::create_hard_link(other, path);
    ASSERT_TRUE(out_file_open(path.c_str(), &out)) << strerror(errno);
    write(&out, "new");
    EXPECT_TRUE(out_file_close(&out));
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(read(other), "keep") << "written through a hard link";
}

TEST_F(OutFileTest, FinishingRenamesTheTemporaryFileIntoPlace) {
    const std::string temporary = dir_ + "/run.replay.part";
    const std::string path = dir_ + "/run.replay";
    std::ofstream(path) << "the last run";
    OutFile out = {nullptr, 0, 0};
    ASSERT_TRUE(out_file_create(temporary.c_str(), &out)) << strerror(errno);
    write(&out, "this run");
    // Finishing closes the stream and renames over the old file, so the previous run's text is
    // gone and the temporary name no longer exists.
    ASSERT_TRUE(out_file_finish(&out, temporary.c_str(), path.c_str())) << strerror(errno);
    EXPECT_EQ(out.file, nullptr);
    EXPECT_EQ(read(path), "this run");
    expect_only({"run.replay"});
}

// Another program took the temporary name meanwhile (a second recording to the same file): what
// is there now is not this run's, and must not become the output.
TEST_F(OutFileTest, FinishingIsRefusedWhenTheTemporaryFileWasReplaced) {
    const std::string temporary = dir_ + "/run.replay.part";
    const std::string path = dir_ + "/run.replay";
    OutFile out = {nullptr, 0, 0};
    ASSERT_TRUE(out_file_create(temporary.c_str(), &out)) << strerror(errno);
    write(&out, "this run");
    OutFile other = {nullptr, 0, 0};
    // The second create puts a new file at the name, while the first stream still writes to the
    // file that stood there before. The name alone no longer tells whose file it is.
    ASSERT_TRUE(out_file_create(temporary.c_str(), &other)) << strerror(errno);
    errno = 0;
    EXPECT_FALSE(out_file_finish(&out, temporary.c_str(), path.c_str()));
    EXPECT_EQ(errno, ESTALE) << strerror(errno);
    EXPECT_FALSE(fs::exists(path));
    // Discarding the first output must leave the name alone, as it now belongs to the second; the
    // discard of the second, whose file it is, removes it.
    out_file_discard(&out, temporary.c_str());
    EXPECT_TRUE(fs::exists(temporary)) << "the other program's file was removed";
    out_file_discard(&other, temporary.c_str());
    EXPECT_FALSE(fs::exists(temporary));
    expect_only({});
}

TEST_F(OutFileTest, FinishingOntoAFolderIsRefusedAndTheRunKept) {
    const std::string temporary = dir_ + "/run.replay.part";
    const std::string path = dir_ + "/run.replay";
    fs::create_directory(path);
    OutFile out = {nullptr, 0, 0};
    ASSERT_TRUE(out_file_create(temporary.c_str(), &out)) << strerror(errno);
    write(&out, "this run");
    errno = 0;
    EXPECT_FALSE(out_file_finish(&out, temporary.c_str(), path.c_str()));
    EXPECT_EQ(errno, EISDIR) << strerror(errno);
    // The text is read back through a separate stream, so it must have left the first stream's
    // buffer although the finish was refused.
    EXPECT_EQ(read(temporary), "this run");
    EXPECT_TRUE(fs::is_directory(path));
}

// A whole output: made under a name of its own, so that until it is finished the old file at
// the name is untouched, a link planted there is neither followed nor kept, and a failed
// output leaves nothing.
TEST_F(OutFileTest, AWholeOutputAppearsOnlyWhenFinished) {
    const std::string path = dir_ + "/out.level";
    const std::string victim = dir_ + "/victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, path);
    OutFile out = {nullptr, 0, 0};
    std::string temporary;
    ASSERT_TRUE(out_file_begin(path.c_str(), &out, &temporary)) << strerror(errno);
    // A rename cannot cross file systems, so the temporary file has to be in the same folder as
    // the output.
    EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(path).parent_path());
    write(&out, "whole");
    EXPECT_TRUE(fs::is_symlink(path)) << "the output appeared before it was finished";
    ASSERT_TRUE(out_file_finish(&out, temporary.c_str(), path.c_str())) << strerror(errno);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read(path), "whole");
    EXPECT_EQ(read(victim), "keep") << "written through the link";
    expect_only({"out.level", "victim.txt"});

    // The same path once more, now holding a finished file: giving up half way must leave "whole"
    // in place and no temporary file.
    ASSERT_TRUE(out_file_begin(path.c_str(), &out, &temporary)) << strerror(errno);
    write(&out, "half");
    out_file_discard(&out, temporary.c_str());
    EXPECT_EQ(read(path), "whole");
    expect_only({"out.level", "victim.txt"});

    fs::remove(path);
    fs::create_directory(path);
    errno = 0;
    // The folder is noticed at the beginning, before any output has been produced that could not
    // be put in place.
    EXPECT_FALSE(out_file_begin(path.c_str(), &out, &temporary));
    EXPECT_EQ(errno, EISDIR);
    expect_only({"out.level", "victim.txt"});
}

TEST_F(OutFileTest, WhatIsAtANameAndWhetherTwoNamesAreOneFile) {
    const std::string file = dir_ + "/map.tmj";
    std::ofstream(file) << "map";
    fs::create_hard_link(file, dir_ + "/hard.tmj");
    fs::create_symlink(file, dir_ + "/soft.tmj");
    // The link exists but leads nowhere. It may be replaced, as that concerns the link itself, yet
    // it is not the same file as anything.
    fs::create_symlink(dir_ + "/missing", dir_ + "/dangling");
    fs::create_directory(dir_ + "/folder");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0666), 0);
    const struct {
        std::string path;
        const char* refusal; // null: may be replaced
        bool same;           // as file
    } cases[] = {
        {file, nullptr, true},
        {dir_ + "/hard.tmj", nullptr, true},
        {dir_ + "/soft.tmj", nullptr, true},
        {dir_ + "/dangling", nullptr, false},
        {dir_ + "/nothing", nullptr, false},
        {dir_ + "/folder", "is a folder", false},
        {dir_ + "/fifo", "is a pipe (FIFO)", false},
        {"/dev/null", "is a device", false},
    };
    for (const auto& c : cases) {
        const char* refusal = out_file_refusal(c.path.c_str());
        // A std::string cannot be built from null, so null becomes "(none)"; strings also compare
        // the text instead of the pointers.
        EXPECT_EQ(std::string(refusal != nullptr ? refusal : "(none)"),
                  std::string(c.refusal != nullptr ? c.refusal : "(none)"))
            << c.path;
        EXPECT_EQ(out_file_same_file(c.path.c_str(), file.c_str()), c.same) << c.path;
    }
}

} // namespace
