// A private working directory, removed with everything in it when it goes out of scope.
#pragma once

#include <string>

class TempDir {
public:
    TempDir(); // throws std::runtime_error
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
