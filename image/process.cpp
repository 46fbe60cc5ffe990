/*
 * Runs a child process, captures its output through a pipe and waits for it to end. The parent
 * reads until end of file before it calls waitpid(), so a child that prints more than the pipe
 * holds is not left blocked while the parent waits. Setup failures, on either side of the fork,
 * are reported as status 127.
 */
#include "image/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

ProcessResult run_process(const std::vector<std::string> &argv, const ProcessOptions &options)
{
    int pipe_fd[2];
    // Close-on-exec drops the original descriptors at exec; the copies dup2 makes lack the flag,
    // so the program keeps its stdout and stderr.
    if (pipe2(pipe_fd, O_CLOEXEC) != 0)
        return {127, std::string("pipe: ") + std::strerror(errno)};

    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // execvp needs a null-terminated array. The entries point into argv's strings, and building
    // them before the fork keeps allocation out of the child.
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fd[0]);
        close(pipe_fd[1]);
        return {127, std::string("fork: ") + std::strerror(errno)};
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        int out = pipe_fd[1];
        // Opened before the chdir below, so a relative stdout_file is resolved against the
        // caller's directory, not cwd.
        if (!options.stdout_file.empty())
            out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(pipe_fd[1], STDERR_FILENO) < 0)
            _exit(127);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(127);
        execvp(args[0], args.data());
        const char *msg = "cannot run ";
        (void)!write(STDERR_FILENO, msg, std::strlen(msg));
        (void)!write(STDERR_FILENO, args[0], std::strlen(args[0]));
        msg = ": ";
        (void)!write(STDERR_FILENO, msg, 2);
        msg = std::strerror(errno);
        (void)!write(STDERR_FILENO, msg, std::strlen(msg));
        _exit(127);
    }

    // While the parent held this end open, its own read would never see end of file.
    close(pipe_fd[1]);
    ProcessResult result{0, {}};
    char buf[4096];
    for (;;) {
        const ssize_t n = read(pipe_fd[0], buf, sizeof buf);
        if (n > 0)
            result.output.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipe_fd[0]);

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 yields 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

std::string command_text(const std::vector<std::string> &argv)
{
    std::string text;
    for (const auto &a : argv) {
        if (!text.empty())
            text += ' ';
        // An empty argument is quoted as well, so it shows up as '' instead of vanishing.
        const bool plain = !a.empty() && a.find_first_of(" \t'\"\\$*?;&|<>()") == std::string::npos;
        text += plain ? a : "'" + a + "'";
    }
    return text;
}
