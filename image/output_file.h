// An output file that appears whole or not at all: the bytes go to a temporary file in the
// same directory, which commit() renames over the final name. Dropped without commit(), the
// temporary file is removed and an existing file of the final name stays as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class StagedOutput {
public:
    // Writes the bytes; throws std::runtime_error naming the path and the reason.
    StagedOutput(std::string path, std::span<const uint8_t> bytes);
    ~StagedOutput();
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;

    void commit();
    const std::string &path() const { return path_; }

private:
    std::string path_;
    std::string temp_path_;
};

// Fails early, before any work, on an output path that can never be written: a directory,
// or one whose parent directory does not exist. Throws std::runtime_error.
void check_output_path(const std::string &path, const char *what);
