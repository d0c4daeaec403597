// Every case of every fuzz target's corpus and regressions, run by the target's
// replay program in a child process whose address space is limited to 1 GiB,
// with the targets' size caps lifted: each must end cleanly (the target checks
// the failure value or the loaded model and aborts otherwise), however large an
// image or model its header asks for.
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr rlim_t ADDRESS_SPACE = rlim_t(1) << 30;

std::vector<std::string> fuzz_targets() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(ZOX_SOURCE_DIR) / "fuzz", ec))
        if (fs::exists(e.path() / "target.cpp")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<fs::path> cases_of(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* sub : {"corpus", "regressions"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(ZOX_SOURCE_DIR) / "fuzz" / target / sub, ec))
            if (e.is_regular_file() && e.path().filename() != ".gitkeep") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct outcome {
    int status = 0;
    std::string output;
};

// Runs program on one input with the limit, its output (both streams) kept.
outcome run_limited(const std::string& program, const fs::path& input, const zox_test::temp_dir& dir) {
    const std::string log = dir.file("output.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{ADDRESS_SPACE, ADDRESS_SPACE};
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        setenv("ZOX_FUZZ_FULL_SIZE", "1", 1);
        alarm(300);  // a hang ends as SIGALRM
        execl(program.c_str(), program.c_str(), input.c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    outcome out;
    if (pid < 0 || waitpid(pid, &out.status, 0) != pid) out.status = -1;
    out.output = zox_test::read_file(log);
    return out;
}

std::string describe(int status) {
    if (status == -1) return "could not be run";
    if (WIFSIGNALED(status)) return std::string("died of signal ") + strsignal(WTERMSIG(status));
    return "exited with " + std::to_string(WEXITSTATUS(status));
}

class MemoryLimit : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(MemoryLimit, EveryCaseEndsCleanlyWithin1GiB) {
#if defined(ZOX_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space; the 1 GiB limit is "
                    "checked in the build without sanitizers";
#endif
    const std::string program = std::string(ZOX_BINARY_DIR) + "/fuzz/fuzz_replay_" + GetParam();
    ASSERT_TRUE(zox_test::file_exists(program)) << program << " is not built";
    const std::vector<fs::path> cases = cases_of(GetParam());
    ASSERT_FALSE(cases.empty()) << "no corpus for " << GetParam();
    zox_test::temp_dir dir;
    for (const fs::path& input : cases) {
        const outcome r = run_limited(program, input, dir);
        const bool clean = r.status != -1 && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
        EXPECT_TRUE(clean) << input.filename().string() << " " << describe(r.status) << ":\n"
                           << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, MemoryLimit, ::testing::ValuesIn(fuzz_targets()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });
