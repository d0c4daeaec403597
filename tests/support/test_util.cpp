/*
 * Gives the suites file access, a memory-limited child process, scratch directories, and captures
 * of standard output and of a log. Both captures send the output to a temporary file and read it
 * back. log_capture owns a temp_dir for its file, and its text() and lines() share one read that
 * also restarts the log.
 */
#include "support/test_util.h"

#include <zox/foundation.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace zox_test {

bool in_child_with_address_space(size_t limit, const std::function<bool()>& fn) {
    // Output still buffered here would be copied into the child, and could appear twice if fn
    // flushes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
#if !defined(ZOX_TEST_ASAN)
        const rlimit r{rlim_t(limit), rlim_t(limit)};
        if (setrlimit(RLIMIT_AS, &r) != 0) _exit(125);
#else
        (void)limit;
#endif
        // _exit runs no static destructors or exit handlers, so the child does not clean up what
        // the parent still uses.
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child killed by a signal has no exit status, so WIFEXITED is tested first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string shared_data_dir() {
    const char* env = std::getenv("ZOX_SHARED_DATA");
    // An empty variable counts as unset. One naming a missing folder gives "", with no fall back
    // to the built-in path.
    std::string dir = env && *env ? env : ZOX_SHARED_DATA;
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void write_bytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

temp_dir::temp_dir(bool chdir_into) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zox_test_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    path_ = buf.data();
    if (chdir_into) {
        old_cwd_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The process leaves the directory before it is removed. The error_code overloads keep
    // failures from throwing out of the destructor.
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, ec);
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string capture_stdout(const std::function<void()>& fn) {
    // Sends earlier buffered text to the real standard output, so that it is not captured.
    std::fflush(stdout);
    std::cout.flush();
    FILE* tmp = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    fn();
    // Must come before descriptor 1 is restored, or text still buffered would miss the capture.
    std::fflush(stdout);
    std::cout.flush();
    dup2(saved, 1);
    close(saved);
    // Descriptor 1 shared its file offset with tmp, which now stands at the end of the output.
    std::rewind(tmp);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

// path_ is built from dir_, so dir_ must stay declared before it.
log_capture::log_capture(zox_logger& logger) : logger_(logger), path_(dir_.file("log.txt")) {
    logger_.start_logging(path_.c_str());
}

log_capture::~log_capture() {
    // Back to a file of the working directory, like the library's own start.
    logger_.end_logging();
}

std::string log_capture::text() {
    logger_.end_logging();
    std::string s = read_file(path_);
    logger_.start_logging(path_.c_str());
    return s;
}

// Empties the log as text() does. A blank line is kept as an empty string, while the final line
// end adds none.
std::vector<std::string> log_capture::lines() {
    std::vector<std::string> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}  // namespace zox_test
