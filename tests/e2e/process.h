#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// How a child ended.
struct ExitStatus {
    bool exited = false; // ended through exit(); otherwise killed by `signal`
    int code = 0;
    int signal = 0;

    bool success() const { return exited && code == 0; }
    std::string describe() const;
};

struct SpawnOptions {
    std::vector<std::string> argv;
    // "NAME=value" sets a variable; a bare "NAME" removes it. The rest is inherited.
    std::vector<std::string> environment;
    std::string stdoutPath; // empty: /dev/null
    std::string stderrPath; // empty: inherited
    int keepFd = -1;        // a descriptor the child keeps under the same number
};

// A child in a process group of its own. The destructor ends the whole group.
class ChildProcess
{
  public:
    ChildProcess() = default;
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const SpawnOptions &options);
    ~ChildProcess();

    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&other) noexcept;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return child; }
    // True until the child has ended; reaps it when it has.
    bool running();
    // The status once the child has ended within `timeout`.
    std::optional<ExitStatus> waitExit(std::chrono::milliseconds timeout);
    // Blocks until the child has ended.
    ExitStatus wait();
    std::optional<ExitStatus> status() const { return ended; }
    // Sends `signal` to every process of the group.
    void signalGroup(int signal) const;
    // SIGTERM to the group, then SIGKILL if the child is still there after `grace`; the child
    // is forgotten afterwards, its status kept.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

  private:
    pid_t child = -1;
    std::optional<ExitStatus> ended;
};

// Runs a program to its end; returns its status. Output goes to /dev/null, errors are inherited.
ExitStatus runProgram(const std::vector<std::string> &argv);
