// A one-line progress display on stderr for the compression of a large kernel. It draws
// only when stderr is a terminal, so build logs stay clean.
#pragma once

#include <chrono>
#include <cstdint>

class ProgressMeter {
public:
    ProgressMeter(const char *what, uint64_t total);
    void update(uint64_t done, uint64_t written);
    void finish(uint64_t written); // replaces the line with a summary

private:
    const char *what_;
    uint64_t total_;
    bool enabled_;
    std::chrono::steady_clock::time_point start_, last_draw_;
};
