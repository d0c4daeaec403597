/*
 * Starts a child program with its output on pipes and collects that output while the child runs,
 * either to the end in one call or step by step through an object that owns the child. Both ways
 * start it through spawn and read through read_ready, which marks a finished pipe by setting its
 * descriptor to -1. Reading goes on during the wait, because a child that fills a pipe blocks
 * until someone reads it. A child still running at run's time limit, or when its object is
 * destroyed, is killed and then reaped with waitpid.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e, eq ? size_t(eq - *e) : std::strlen(*e));
        bool replaced = false;
        // The "=" is part of the comparison, so an extra "PATH=/x" replaces PATH but "PATHS=1"
        // does not. Dropping the inherited entry keeps the child from seeing two values for one
        // name.
        for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into the strings of v, so v must outlive them and stay unchanged. The null at
// the end is what posix_spawn needs to find the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// Starts the child with stdout and stderr on pipes (out_fd may be null: stdout
// then goes to /dev/null).
pid_t spawn(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in, const std::string& cwd,
            int* out_fd, int* err_fd) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends themselves out of the child; it gets just the copies that
    // dup2 makes as descriptors 1 and 2, which stay open across exec.
    if ((out_fd && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd)
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> argv = argv_in, env = environment_with(env_in);
    std::vector<char*> a = pointers(argv), e = pointers(env);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (out_fd) {
        // The parent must give up its copy of the write end, or read would never report end of
        // file after the child exits.
        close(out[1]);
        *out_fd = out[0];
    }
    close(err[1]);
    *err_fd = err[0];
    return pid;
}

// Reads what is ready on the descriptors into the strings; a closed one
// becomes -1. Waits at most timeout_ms.
void read_ready(int* fds[2], std::string* into[2], int timeout_ms) {
    pollfd p[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
        if (fds[i] && *fds[i] >= 0) {
            p[n].fd = *fds[i];
            p[n].events = POLLIN;
            which[n++] = i;
        }
    // On a timeout or a poll error nothing is read and the descriptors stay as they are, so the
    // caller can simply call again.
    if (n == 0 || poll(p, nfds_t(n), timeout_ms) <= 0) return;
    for (int k = 0; k < n; ++k) {
        if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t got = read(p[k].fd, buf, sizeof buf);
        if (got > 0) {
            into[which[k]]->append(buf, size_t(got));
        } else {
            // End of file and a read error end up here alike. Output left in the pipe at a hangup
            // is not lost, since read hands it over before it returns 0.
            close(p[k].fd);
            *fds[which[k]] = -1;
        }
    }
}

}  // namespace

run_result run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
               double timeout_s) {
    run_result r;
    int out = -1, err = -1;
    const pid_t pid = spawn(argv, env, cwd, &out, &err);
    if (pid <= 0) {
        r.err = "cannot start " + argv[0];
        return r;
    }
    const clock_type::time_point t0 = clock_type::now();
    int* fds[2] = {&out, &err};
    std::string* into[2] = {&r.out, &r.err};
    while (out >= 0 || err >= 0) {
        // The short wait lets the time limit be checked about ten times a second even when the
        // child prints nothing.
        read_ready(fds, into, 100);
        if (seconds_since(t0) > timeout_s) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit status and gives -1 as well; timed_out tells the two
    // apart.
    r.status = !r.timed_out && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

child_process::child_process(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    pid_ = spawn(argv, env, "", nullptr, &err_fd_);
}

child_process::~child_process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) close(err_fd_);
}

void child_process::drain(int timeout_ms) {
    int* fds[2] = {nullptr, &err_fd_};
    std::string* into[2] = {nullptr, &err_};
    read_ready(fds, into, timeout_ms);
}

bool child_process::wait_for_stderr(const std::function<bool(const std::string&)>& done, double timeout_s) {
    const clock_type::time_point t0 = clock_type::now();
    // The text is judged before the descriptor is, so a match that arrived just before the child
    // closed the pipe still counts.
    while (!done(err_)) {
        if (err_fd_ < 0 || seconds_since(t0) > timeout_s) return false;
        drain(100);
    }
    return true;
}

int child_process::wait(double timeout_s) {
    if (pid_ <= 0) return -1;
    const clock_type::time_point t0 = clock_type::now();
    for (;;) {
        drain(50);
        int st = 0;
        const pid_t w = waitpid(pid_, &st, WNOHANG);
        if (w == pid_) {
            // The child is reaped and its number may be reused, so the destructor must not signal
            // it. A later wait returns -1.
            pid_ = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        if (seconds_since(t0) > timeout_s) return -1;
    }
}
