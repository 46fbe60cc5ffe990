// Writes the fuzz target's seed corpus: one payload stream per file, header and compressed data.
// Real encoders give streams shaped as the image's build writes them; the test stream writer
// gives small crafted streams on the edges of the decoding contract.
//
// Usage: fuzz_seed_corpus OUT_DIR [--lzma-alone=PROGRAM] [--regressions=DIR]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "seeds.h"

namespace {

std::filesystem::path out_dir;
unsigned written = 0;

} // namespace

void put(const std::string &name, const Bytes &stream)
{
    std::ofstream out(out_dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
    if (!out)
        throw std::runtime_error("cannot write " + (out_dir / name).string());
    ++written;
}

int main(int argc, char **argv)
{
    const std::string usage =
        std::string("usage: ") + argv[0] + " OUT_DIR [--lzma-alone=PROGRAM] [--regressions=DIR]\n";
    std::string lzma_alone, regressions;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--lzma-alone="))
            lzma_alone = arg.substr(13);
        else if (arg.starts_with("--regressions="))
            regressions = arg.substr(14);
        else
            argc = 0;
    }
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    try {
        out_dir = argv[1];
        std::filesystem::create_directories(out_dir);
        if (!lzma_alone.empty())
            lzma_alone_seeds(lzma_alone);
        else
            std::cerr << "fuzz_seed_corpus: no lzma_alone program, its streams are skipped\n";
        liblzma_seeds();
        crafted_seeds();
        if (!regressions.empty())
            regression_seeds(regressions);
    } catch (const std::exception &e) {
        std::cerr << "fuzz_seed_corpus: " << e.what() << "\n";
        return 1;
    }
    std::cout << "fuzz_seed_corpus: " << written << " streams in " << out_dir.string() << "\n";
    return 0;
}
