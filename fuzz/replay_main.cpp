// Runs a fuzz target over files and folders of inputs without libFuzzer, so that
// every build can replay the corpora and regression cases.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Paths are fixed first, then the target's optional setup runs, then the inputs are replayed in
// argument order within one process. A folder stands for the regular files at any depth below it,
// and an argument that is neither folder nor regular file is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak linkage leaves this address null when a target defines no initializer, so main tests it
// before calling.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

static int run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses stop this line from parsing as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

int main(int argc, char** argv) {
    // Targets may change the working directory as they start.
    std::vector<std::filesystem::path> args;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        const std::filesystem::path a = std::filesystem::absolute(argv[i], ec);
        args.push_back(ec ? std::filesystem::path(argv[i]) : a);
    }
    // Runs after the paths are copied, so changes to argv cannot alter the replay list.
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    for (const std::filesystem::path& arg : args) {
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::recursive_directory_iterator(arg, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            // Directory iteration order is unspecified; sorting makes runs repeatable.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) count += run_file(f);
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            count += run_file(arg);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
