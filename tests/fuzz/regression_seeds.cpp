// The saved inputs of earlier findings (tests/fuzz/regressions/*.hex), kept in the corpus so every
// run replays them.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "seeds.h"

namespace {

// Digits are gathered from the whole file before they are paired, so a byte may be split by spaces
// or a line break. A file with comments only gives an empty stream.
Bytes parse_hex(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::string digits, line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        for (char c : line)
            if (!std::isspace(static_cast<unsigned char>(c)))
                digits += c;
    }
    // Tested before converting, because stoul stops quietly at the first character it can't use:
    // "1g" would pass as 1.
    if (digits.size() % 2 != 0 || !std::all_of(digits.begin(), digits.end(), ::isxdigit))
        throw std::runtime_error("not a hex stream: " + path.string());
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

void regression_seeds(const std::string &dir)
{
    if (!std::filesystem::is_directory(dir))
        return;
    // Iteration order is unspecified, but each name comes from the file's own stem, so it does not
    // affect the corpus.
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".hex")
            put("regression-" + entry.path().stem().string(), parse_hex(entry.path()));
}
