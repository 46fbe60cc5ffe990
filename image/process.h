// Runs a program (found through PATH) and collects what it prints.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int status;         // exit status; 128 + signal if killed; 127 if it could not be started
    std::string output; // stderr and, unless redirected, stdout, as printed
    bool ok() const { return status == 0; }
};

struct ProcessOptions {
    std::string cwd;         // empty: the caller's
    std::string stdout_file; // empty: stdout goes into output
};

ProcessResult run_process(const std::vector<std::string> &argv, const ProcessOptions &options = {});

// The command line as one could paste it into a shell, for messages.
std::string command_text(const std::vector<std::string> &argv);
