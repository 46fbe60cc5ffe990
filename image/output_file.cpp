/*
 * Stages output beside its destination and moves it into place as a separate step. The constructor
 * does all the writing, so write errors surface while any old file is still intact; commit() then
 * only renames. temp_path_ links the two: while it is non-empty a temporary file exists and the
 * destructor must remove it. check_output_path() needs no object and creates nothing.
 */
#include "image/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string directory_of(const std::string &path)
{
    // A bare name such as "boot.img" has an empty parent path, so "." stands in and the template
    // becomes "./.boot.img.XXXXXX".
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::runtime_error write_error(const std::string &path, int err)
{
    return std::runtime_error("cannot write " + path + ": " + std::strerror(err));
}

} // namespace

void check_output_path(const std::string &path, const char *what)
{
    struct stat st;
    if (path.empty())
        throw std::runtime_error(std::string("empty ") + what + " path");
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw std::runtime_error(std::string("cannot write ") + what + " " + path + ": " + std::strerror(EISDIR));
    const std::string dir = directory_of(path);
    if (stat(dir.c_str(), &st) != 0)
        throw std::runtime_error(std::string("cannot write ") + what + " " + path + ": directory " + dir +
                                 ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw std::runtime_error(std::string("cannot write ") + what + " " + path + ": " + dir +
                                 " is not a directory");
}

StagedOutput::StagedOutput(std::string path, std::span<const uint8_t> bytes) : path_(std::move(path))
{
    std::string templ = directory_of(path_) + "/." + fs::path(path_).filename().string() + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0)
        throw write_error(path_, errno);
    temp_path_ = buf.data();

    // mkstemp makes the file private; the output gets the permissions a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    int err = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    // write() may take only part of the data, so done advances by what was accepted. EINTR
    // retries, and a zero return becomes EIO so the loop cannot spin.
    for (size_t done = 0; err == 0 && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n == 0)
            err = EIO;
        else if (errno != EINTR)
            err = errno;
    }
    if (close(fd) != 0 && err == 0)
        err = errno;
    // A throwing constructor gets no destructor call, so the temporary file has to be removed
    // here.
    if (err != 0) {
        unlink(temp_path_.c_str());
        temp_path_.clear();
        throw write_error(path_, err);
    }
}

StagedOutput::~StagedOutput()
{
    if (!temp_path_.empty())
        unlink(temp_path_.c_str());
}

void StagedOutput::commit()
{
    // On failure temp_path_ stays set, which leaves the removal to the destructor.
    if (rename(temp_path_.c_str(), path_.c_str()) != 0)
        throw write_error(path_, errno);
    temp_path_.clear();
}
