/*
 * Starts and manages child processes for the tests on POSIX. ChildProcess spawns a program with
 * posix_spawnp in a process group of its own. It merges the environment, redirects the standard
 * streams and can pass one inherited descriptor. running(), waitExit() and wait() reap the child
 * and cache its ExitStatus. stop() escalates from SIGTERM to SIGKILL over the whole group, and
 * runProgram() is the start-and-wait shortcut.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

ExitStatus decode(int raw)
{
    ExitStatus status;
    // A stopped or otherwise unmatched status leaves exited false and signal 0.
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string> &changes)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry != nullptr; ++entry)
        result.emplace_back(*entry);
    // For "DISPLAY=:5", any inherited DISPLAY entry is removed and the new one appended; a bare
    // "DISPLAY" only removes it. A later change overrides an earlier one for the same name.
    for (const std::string &change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(result, [&](const std::string &e) {
            // Requiring '=' right after the name keeps "DISPLAY" from removing "DISPLAYS=...".
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                   e[name.size()] == '=';
        });
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    }
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    // The pointers point into the strings, so the vector must stay unchanged while they are used.
    // The trailing null ends argv and envp.
    for (std::string &s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

void check(int error, const char *what)
{
    // The posix_spawn functions return an error number instead of setting errno.
    if (error != 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

} // namespace

std::string ExitStatus::describe() const
{
    if (exited)
        return "exit status " + std::to_string(code);
    // Examples are "exit status 3", or "killed by signal 15" followed by strsignal's text in
    // parentheses.
    return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) +
           ")";
}

ChildProcess::ChildProcess(const SpawnOptions &options)
{
    if (options.argv.empty())
        throw std::runtime_error("no program to start");
    // The arguments are copied because posix_spawnp takes non-const char pointers.
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = mergedEnvironment(options.environment);
    std::vector<char *> argPointers = pointers(args);
    std::vector<char *> envPointers = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");

    // Output files are created or truncated, with mode 0644.
    const std::string out = options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // Own process group, default signal handling, nothing blocked.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Resetting these signals to their default in the child undoes any ignore set by the test
    // process.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child's pid its group id, which signalGroup relies on when it signals
    // -child.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    // The kept descriptor is inherited: clear its close-on-exec flag for the spawn only.
    int keptFlags = -1;
    if (options.keepFd >= 0) {
        keptFlags = fcntl(options.keepFd, F_GETFD);
        fcntl(options.keepFd, F_SETFD, keptFlags & ~FD_CLOEXEC);
    }
    const int error = posix_spawnp(&child, argPointers[0], &actions, &attributes,
                                   argPointers.data(), envPointers.data());
    // The original flags come back whether or not the spawn succeeded.
    if (options.keepFd >= 0)
        fcntl(options.keepFd, F_SETFD, keptFlags);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        child = -1;
        throw std::runtime_error("cannot start " + options.argv[0] + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess()
{
    // A moved-from or stopped object has child -1 and does nothing here.
    if (child > 0)
        stop(std::chrono::milliseconds(1000));
}

ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : child(std::exchange(other.child, -1)), ended(std::exchange(other.ended, std::nullopt))
{
}

ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept
{
    if (this != &other) {
        // The current child is stopped before the other's child is taken over.
        if (child > 0)
            stop(std::chrono::milliseconds(1000));
        child = std::exchange(other.child, -1);
        ended = std::exchange(other.ended, std::nullopt);
    }
    return *this;
}

bool ChildProcess::running()
{
    if (child <= 0 || ended)
        return false;
    int raw = 0;
    pid_t r = 0;
    do {
        r = waitpid(child, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // A reaped child's status is cached in ended. Any other negative result besides EINTR reports
    // false without a status.
    if (r == child) {
        ended = decode(raw);
        return false;
    }
    return r == 0;
}

std::optional<ExitStatus> ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Polls every 5 ms; the deadline is checked only between polls.
    while (running()) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ended;
}

void ChildProcess::signalGroup(int signal) const
{
    if (child > 0)
        ::kill(-child, signal);
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (child <= 0)
        return;
    // An already reaped child skips these signals but still gets the group SIGKILL below.
    if (running()) {
        signalGroup(SIGTERM);
        if (!waitExit(grace)) {
            signalGroup(SIGKILL);
            wait();
        }
    }
    // Helpers the child started may outlive it in its group.
    signalGroup(SIGKILL);
    // ended is kept, so status() still answers after stop().
    child = -1;
}

ExitStatus ChildProcess::wait()
{
    if (child > 0 && !ended) {
        int raw = 0;
        while (waitpid(child, &raw, 0) < 0) {
            if (errno != EINTR)
                throw std::runtime_error("waitpid failed");
        }
        ended = decode(raw);
    }
    // With no child and no status, a default ExitStatus is returned: not exited, signal 0.
    return ended.value_or(ExitStatus{});
}

ExitStatus runProgram(const std::vector<std::string> &argv)
{
    SpawnOptions options;
    options.argv = argv;
    ChildProcess process(options);
    // After wait(), the destructor's stop() still sends SIGKILL to any helpers left in the group.
    return process.wait();
}
