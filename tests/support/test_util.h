// Small helpers shared by the test suites: files, temporary directories, captured
// standard output, the library log, the real files in ../shared/data and the
// comparison of points.
#ifndef ZOX_TEST_UTIL_H
#define ZOX_TEST_UTIL_H

#include <zox/math.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Defined in a build with AddressSanitizer, whichever compiler made it: gcc
// predefines __SANITIZE_ADDRESS__, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZOX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOX_TEST_ASAN 1
#endif
#endif

class zox_logger;

namespace zox_test {

// The folder of real files beside the project, or "" when it is absent.
std::string shared_data_dir();

// Skips the current test, with a message, when ../shared/data is absent.
#define ZOX_REQUIRE_SHARED_DATA()                                                      \
    do {                                                                               \
        if (::zox_test::shared_data_dir().empty())                                     \
            GTEST_SKIP() << "../shared/data is absent; skipping a test of real files"; \
    } while (0)

std::string read_file(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const void* data, size_t size);
inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    write_bytes(path, b.data(), b.size());
}
bool file_exists(const std::string& path);

// |got - want| <= tol on each of x, y and z.
inline ::testing::AssertionResult near3(const zox_point& got, const zox_point& want, float tol = 1e-5f) {
    if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol && std::fabs(got.z - want.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") != (" << want.x << ", "
                                         << want.y << ", " << want.z << ")";
}

// Runs fn in a forked child whose address space is limited to `limit` bytes
// and returns whether it returned true there (false when it failed, crashed or
// ran out of memory). Under AddressSanitizer, which reserves terabytes of
// address space, the child runs without the limit.
bool in_child_with_address_space(size_t limit, const std::function<bool()>& fn);

// A fresh directory under the system's temporary folder, removed with everything
// in it when the object dies. With chdir set the process works in it meanwhile.
class temp_dir {
public:
    explicit temp_dir(bool chdir_into = false);
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string old_cwd_;
};

// Runs fn with file descriptor 1 redirected and returns everything written to
// standard output meanwhile (stdio and iostreams both flushed).
std::string capture_stdout(const std::function<void()>& fn);

// Points a logger at a file of its own for the life of the object, so a test can
// read exactly the lines written meanwhile. text() closes the file (the logger
// never flushes), reads it and starts a new, empty one.
class log_capture {
public:
    explicit log_capture(zox_logger& logger);
    ~log_capture();
    std::string text();
    // text() split into lines (without their line ends).
    std::vector<std::string> lines();

private:
    zox_logger& logger_;
    temp_dir dir_;
    std::string path_;
};

}  // namespace zox_test

#endif
