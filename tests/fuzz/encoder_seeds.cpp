// Streams from real encoders: the lzma_alone program, as the image's build uses it, and liblzma's
// LZMA-alone encoder.
#include <lzma.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "seeds.h"

namespace {

struct AloneCase {
    const char *plain;
    unsigned lc, lp, pb;
    bool eos;
};

const AloneCase kAloneCases[] = {
    {"text", 3, 0, 2, false},    {"text", 1, 2, 2, false}, {"text", 0, 0, 0, true},
    {"text512", 8, 4, 4, false}, {"code", 1, 2, 2, false}, {"code", 0, 2, 2, true},
    {"code", 4, 0, 4, false},    {"zeros", 3, 0, 2, true}, {"zeros", 0, 4, 0, false},
    {"noise", 3, 0, 2, false},   {"empty", 3, 0, 2, false}, {"empty", 3, 0, 2, true},
    {"one", 1, 2, 2, true},
};

// liblzma takes lc + lp up to 4 only.
struct LiblzmaCase {
    const char *plain;
    uint32_t preset;
    unsigned lc, lp, pb;
};

const LiblzmaCase kLiblzmaCases[] = {
    {"text", 0, 3, 0, 2}, {"text", 6, 0, 4, 4}, {"code", 6, 2, 2, 1}, {"zeros", 1, 4, 0, 0},
};

std::string props_name(unsigned lc, unsigned lp, unsigned pb)
{
    return "lc" + std::to_string(lc) + "lp" + std::to_string(lp) + "pb" + std::to_string(pb);
}

void write_file(const std::filesystem::path &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes liblzma_encode(const Bytes &plain, const LiblzmaCase &c)
{
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, c.preset))
        throw std::runtime_error("lzma_lzma_preset");
    opt.dict_size = kSeedDict;
    opt.lc = c.lc;
    opt.lp = c.lp;
    opt.pb = c.pb;
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&s, &opt) != LZMA_OK)
        throw std::runtime_error("lzma_alone_encoder");
    Bytes out(plain.size() + plain.size() / 2 + 4096);
    s.next_in = plain.data();
    s.avail_in = plain.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret ret = lzma_code(&s, LZMA_FINISH);
    out.resize(s.total_out);
    lzma_end(&s);
    if (ret != LZMA_STREAM_END)
        throw std::runtime_error("liblzma encoding failed");
    return out;
}

} // namespace

// Without -eos the program writes the real size and no marker, as in the image. With -eos it
// writes the marker and leaves the size open, which the loader refuses; that stream is also
// written with the real size (the marker after it, never read) and with a larger one (the marker
// before it).
void lzma_alone_seeds(const std::string &program)
{
    const auto dir = std::filesystem::temp_directory_path();
    const auto in = dir / ("fuzz-seed-plain-" + std::to_string(::getpid()));
    const auto out = dir / ("fuzz-seed-lzma-" + std::to_string(::getpid()));
    for (const AloneCase &c : kAloneCases) {
        const Plain &p = plain(c.plain);
        write_file(in, p.bytes);
        const std::string cmd = "'" + program + "' e '" + in.string() + "' '" + out.string() +
                                "' -d16 -lc" + std::to_string(c.lc) + " -lp" + std::to_string(c.lp) +
                                " -pb" + std::to_string(c.pb) + (c.eos ? " -eos" : "") +
                                " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("failed: " + cmd);
        const Bytes stream = read_file(out);
        const std::string name = std::string("alone-") + c.plain + "-" + props_name(c.lc, c.lp, c.pb);
        if (!c.eos) {
            put(name, stream);
            continue;
        }
        put(name + "-eos-size-open", stream);
        put(name + "-eos-after-size", with_size(stream, p.bytes.size()));
        put(name + "-eos-before-size", with_size(stream, p.bytes.size() + 100));
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

// liblzma always writes a marker and leaves the size open; each stream is also written with the
// real size.
void liblzma_seeds()
{
    for (const LiblzmaCase &c : kLiblzmaCases) {
        const Plain &p = plain(c.plain);
        const Bytes stream = liblzma_encode(p.bytes, c);
        const std::string name = std::string("liblzma-") + c.plain + "-p" + std::to_string(c.preset) +
                                 "-" + props_name(c.lc, c.lp, c.pb);
        put(name + "-size-open", stream);
        put(name + "-sized", with_size(stream, p.bytes.size()));
    }
}
