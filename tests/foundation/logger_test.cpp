#include <zox/foundation.h>

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>

using zox_test::read_file;
using zox_test::temp_dir;

static_assert(!std::is_copy_constructible<zox_logger>::value, "loggers own their file");
static_assert(!std::is_copy_assignable<zox_logger>::value, "loggers own their file");

// A logger without a file (none given, or one that cannot be made) drops its
// lines: no file anywhere it could put one (the working folder, ZOX_LOG_DIR,
// the missing folder), nothing on the standard streams, nothing for a sink,
// which only the library's own logs feed.
TEST(Logger, WithoutFileWritesNothing) {
    temp_dir cwd(true), log_dir;
    const char* old_dir = std::getenv("ZOX_LOG_DIR");
    const std::string saved = old_dir ? old_dir : "";
    setenv("ZOX_LOG_DIR", log_dir.path().c_str(), 1);
    int sunk = 0;
    zox_set_log_sink([](int, const char*, void* n) { ++*static_cast<int*>(n); }, &sunk);
    const std::string missing = cwd.file("missing");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        zox_logger none;
        none.log_msg("dropped %d", 1);
        none.log_note("dropped %d", 2);
        none.end_logging();
        none.end_logging();
        zox_logger bad((missing + "/log.txt").c_str());
        bad.log_msg("dropped too");
        bad.log_note("and this");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    zox_set_log_sink(nullptr, nullptr);
    if (old_dir) {
        setenv("ZOX_LOG_DIR", saved.c_str(), 1);
    } else {
        unsetenv("ZOX_LOG_DIR");
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(sunk, 0);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "a file in the working folder";
    EXPECT_TRUE(std::filesystem::is_empty(log_dir.path())) << "a file in ZOX_LOG_DIR";
}

TEST(Logger, OneLinePerCallAndTruncatesOnOpen) {
    temp_dir dir;
    const std::string path = dir.file("log.txt");
    zox_test::write_bytes(path, "old content\n", 12);
    {
        zox_logger log(path.c_str());
        log.log_msg("load_3ds(): can't open 3ds file %s", "a.3ds");
        log.log_msg("Results from selectNodes:\n");
        log.log_msg("%d-%s", 7, "x");
    }
    EXPECT_EQ(read_file(path), "load_3ds(): can't open 3ds file a.3ds\nResults from selectNodes:\n\n7-x\n");
}

TEST(Logger, EndLoggingStopsAndStartLoggingMovesOn) {
    temp_dir dir;
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    zox_logger log(a.c_str());
    log.log_msg("first");
    log.start_logging(b.c_str());  // closes a, so its line is on disk now
    EXPECT_EQ(read_file(a), "first\n");
    log.log_msg("second");
    log.end_logging();
    log.log_msg("after end");
    log.end_logging();
    EXPECT_EQ(read_file(b), "second\n");
}

TEST(Logger, LongTextIsCutAtTheBuffer) {
    temp_dir dir;
    const std::string path = dir.file("log.txt");
    const std::string longer(5000, 'q');
    {
        zox_logger log(path.c_str());
        log.log_msg("%s", longer.c_str());
    }
    EXPECT_EQ(read_file(path), std::string(1023, 'q') + "\n");
}

// The library's logs make their files at their first line, not at load: a
// program that logs nothing leaves none (and leaves old ones alone), one that
// logs truncates them then, in ZOX_LOG_DIR when it is set.
TEST(Logger, LibraryLogsAreMadeAtTheirFirstLine) {
    const char* names[] = {"zox_lib_log.txt", "zox_mdata_log.txt"};
    auto run = [](const temp_dir& cwd, const std::string& env, const char* arg) {
        const std::string cmd = "cd '" + cwd.path() + "' && " + env + " '" + ZOX_LOAD_PROBE + "' " + arg;
        return std::system(cmd.c_str());
    };
    {
        temp_dir fresh;
        ASSERT_EQ(run(fresh, "", ""), 0);
        for (const char* name : names) EXPECT_FALSE(zox_test::file_exists(fresh.file(name))) << name;
    }
    {
        temp_dir stale;
        for (const char* name : names) zox_test::write_bytes(stale.file(name), "stale\n", 6);
        ASSERT_EQ(run(stale, "", ""), 0);
        for (const char* name : names) EXPECT_EQ(read_file(stale.file(name)), "stale\n") << "untouched: " << name;
        ASSERT_EQ(run(stale, "", "fail"), 0);
        EXPECT_EQ(read_file(stale.file(names[0])), "probe(): a line of the library\n");
        EXPECT_EQ(read_file(stale.file(names[1])), "load_3ds(): can't open 3ds file no_such_model.3ds\n");
    }
    {
        temp_dir cwd, logs;
        ASSERT_EQ(run(cwd, "ZOX_LOG_DIR='" + logs.path() + "'", "fail"), 0);
        for (const char* name : names) {
            EXPECT_FALSE(zox_test::file_exists(cwd.file(name))) << name;
            EXPECT_TRUE(zox_test::file_exists(logs.file(name))) << name;
        }
    }
}

// A log's name in the working folder that is a link, a dangling link, a FIFO or
// a folder: the program neither follows it, nor blocks, nor creates anything;
// that log is off, said once on standard error.
TEST(Logger, LibraryLogsWriteOnlyRegularFiles) {
    temp_dir dir;
    const std::string victim = dir.file("victim.txt"), lib = dir.file("zox_lib_log.txt"),
                      model = dir.file("zox_mdata_log.txt");
    const struct {
        const char* name;
        std::function<void()> make;  // makes both logs' names into the thing
    } cases[] = {
        {"link to a file",
         [&] {
             zox_test::write_bytes(victim, "keep\n", 5);
             ASSERT_EQ(symlink(victim.c_str(), lib.c_str()), 0);
             ASSERT_EQ(symlink(victim.c_str(), model.c_str()), 0);
         }},
        {"dangling link",
         [&] {
             ASSERT_EQ(symlink(victim.c_str(), lib.c_str()), 0);
             ASSERT_EQ(symlink(victim.c_str(), model.c_str()), 0);
         }},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(lib.c_str(), 0644) | mkfifo(model.c_str(), 0644), 0); }},
        {"folder", [&] { ASSERT_EQ(mkdir(lib.c_str(), 0755) | mkdir(model.c_str(), 0755), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(lib);
        std::filesystem::remove_all(model);
        std::filesystem::remove_all(victim);
        c.make();
        const std::string err = dir.file("err.txt");
        const std::string cmd = "cd '" + dir.path() + "' && timeout 20 '" + ZOX_LOAD_PROBE + "' fail_twice 2>'" + err +
                                "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "no hang, no crash";
        if (std::string(c.name) == "link to a file") {
            EXPECT_EQ(read_file(victim), "keep\n");
        }
        if (std::string(c.name) == "dangling link") {
            EXPECT_FALSE(zox_test::file_exists(victim));
        }
        // Each log says so once, however many lines it is given.
        const std::string said = read_file(err);
        for (const char* name : {"zox_lib_log.txt is not a regular file", "zox_mdata_log.txt is not a regular file"}) {
            const size_t at = said.find(name);
            EXPECT_NE(at, std::string::npos) << said;
            EXPECT_EQ(said.find(name, at + 1), std::string::npos) << "said twice: " << said;
        }
    }
}

// A log of the library makes its file at its first failure: notes before it
// wait in memory and come first in the file; notes alone reach the file when
// logging ends.
TEST(Logger, NotesWaitForTheFirstFailure) {
    temp_dir dir(true);
    {
        zox_logger log(ZOX_LOG_MODEL, "held.txt");
        log.log_note("chunk %d", 1);
        log.log_note("chunk %d", 2);
        EXPECT_FALSE(zox_test::file_exists(dir.file("held.txt"))) << "no file for notes alone";
        log.log_msg("it failed");
        log.end_logging();
        EXPECT_EQ(read_file(dir.file("held.txt")), "chunk 1\nchunk 2\nit failed\n");
    }
    {
        zox_logger log(ZOX_LOG_MODEL, "notes.txt");
        log.log_note("only a note");
    }
    EXPECT_EQ(read_file(dir.file("notes.txt")), "only a note\n");
}
