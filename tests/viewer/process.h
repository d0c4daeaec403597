// Running the zox program (or Xvfb) from a test: arguments, extra environment,
// captured output and a time limit.
#ifndef ZOX_TEST_VIEWER_PROCESS_H
#define ZOX_TEST_VIEWER_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct run_result {
    int status = -1;  // exit status, or -1 when killed or not started
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] (a path) with argv, env entries ("NAME=value") added to this
// process's environment, in cwd when not empty. Kills it after timeout_s.
run_result run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& cwd = "", double timeout_s = 120);

// A child left running while the test talks to it; killed when destroyed.
class child_process {
public:
    child_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads standard error until done(everything read so far) holds or
    // timeout_s passes; false on the timeout or when the child closes it.
    bool wait_for_stderr(const std::function<bool(const std::string&)>& done, double timeout_s);
    // Waits for the exit; -1 when it does not come within timeout_s.
    int wait(double timeout_s);
    const std::string& err() const { return err_; }

private:
    void drain(int timeout_ms);
    pid_t pid_ = -1;
    int err_fd_ = -1;
    std::string err_;
};

#endif
