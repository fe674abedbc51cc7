// Runs a fuzz target once over given inputs, without libFuzzer: each argument is a file or a
// folder (every file under it, in name order). This is how every build replays the corpora.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

static bool replay_collect(const std::string& arg, std::vector<std::filesystem::path>* files) {
    std::error_code error;
    const std::filesystem::path path(arg);
    if (std::filesystem::is_directory(path, error)) {
        std::vector<std::filesystem::path> found;
        for (auto it = std::filesystem::recursive_directory_iterator(path, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error)) {
                found.push_back(it->path());
            }
        }
        if (error) {
            fprintf(stderr, "%s: cannot list: %s\n", arg.c_str(), error.message().c_str());
            return false;
        }
        std::sort(found.begin(), found.end());
        files->insert(files->end(), found.begin(), found.end());
        return true;
    }
    if (std::filesystem::is_regular_file(path, error)) {
        files->push_back(path);
        return true;
    }
    fprintf(stderr, "%s: no such file or folder\n", arg.c_str());
    return false;
}

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!replay_collect(argv[i], &files)) {
            return 2;
        }
    }
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        if (in.bad()) {
            fprintf(stderr, "%s: cannot read\n", file.c_str());
            return 2;
        }
        // The file's name first, so that a crash report says which input it was.
        fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
        // Never a null pointer, even for an empty file, as libFuzzer hands them.
        static const uint8_t empty = 0;
        const uint8_t* const data =
            bytes.empty() ? &empty : reinterpret_cast<const uint8_t*>(bytes.data());
        LLVMFuzzerTestOneInput(data, bytes.size());
    }
    fprintf(stderr, "replayed %zu inputs\n", files.size());
    return 0;
}
