// RAM: the fill and the image before the run, the words the hooks read, the write check
// after it, and reads for the API.
#include "sim/board_impl.h"
#include "sim/memory_check.h"

#include <cstring>
#include <stdexcept>

namespace boardsim {

namespace {
bool in_kseg01(uint32_t a) { return a >= 0x8000'0000 && a < 0xC000'0000; }
} // namespace

// Fetches an instruction word for the hooks straight from the RAM buffer. Only word-aligned kseg0
// and kseg1 addresses inside RAM succeed; on false, word is left untouched and must not be used.
bool Board::Impl::ram_word(uint32_t address, uint32_t &word) const
{
    if (!in_kseg01(address) || (address & 3))
        return false;
    const uint32_t p = physical(address);
    if (p + 4 > ram_bytes)
        return false;
    // Assembled byte by byte as big-endian, whatever the host's order: 3C 08 80 00 gives
    // 0x3C088000.
    word = uint32_t(ram[p]) << 24 | ram[p + 1] << 16 | ram[p + 2] << 8 | ram[p + 3];
    return true;
}

void Board::Impl::prepare_memory()
{
    fill_pattern(ram, ram_bytes, opt.fill_seed);
    std::memcpy(ram + physical(load), opt.program.bytes.data(), opt.program.bytes.size());
    // The snapshot is taken after both the fill and the image, so check_writes compares against
    // RAM as the run found it. The buffer needs no zeroing because the copy overwrites all of it.
    initial = std::make_unique_for_overwrite<uint8_t[]>(ram_bytes);
    std::memcpy(initial.get(), ram, ram_bytes);
}

void Board::Impl::check_writes()
{
    // Without a layout there are no regions to judge writes by, so writes_checked is not set.
    if (!opt.layout)
        return;
    const LoaderLayout &l = *opt.layout;
    rep.writes_checked = true;
    rep.allowed_regions = allowed_write_regions(l, read_payload_header(l, opt.program));
    WriteCheck w = find_bad_writes(initial.get(), ram, ram_bytes, rep.allowed_regions);
    rep.bad_writes = std::move(w.bad);
    rep.bad_write_bytes = w.bad_bytes;
    rep.bad_writes_truncated = w.truncated;
    rep.stack_depth = stack_depth(initial.get(), ram, ram_bytes, l.globals_end, l.stack_top);
}

namespace {
std::vector<uint8_t> slice(const uint8_t *mem, uint32_t ram_bytes, uint32_t address, uint32_t length)
{
    // Held in 64 bits so that adding the length cannot wrap: 0x1000 plus 0xFFFFFFFF stays above
    // ram_bytes and is refused.
    const uint64_t p = physical(address);
    if (p + length > ram_bytes || (address >= 0xC000'0000) || (address >= 0x2000'0000 && address < 0x8000'0000))
        throw std::out_of_range("address range outside RAM");
    return std::vector<uint8_t>(mem + p, mem + p + length);
}
uint32_t be32(const std::vector<uint8_t> &b) { return uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
} // namespace

std::vector<uint8_t> Board::read(uint32_t address, uint32_t length) const
{
    return slice(impl_->ram, impl_->ram_bytes, address, length);
}

std::vector<uint8_t> Board::read_initial(uint32_t address, uint32_t length) const
{
    if (!impl_->initial)
        throw std::logic_error("the board has not run");
    return slice(impl_->initial.get(), impl_->ram_bytes, address, length);
}

// Unlike ram_word, this accepts unaligned addresses and throws when the range leaves RAM.
uint32_t Board::read_word(uint32_t address) const { return be32(read(address, 4)); }
uint32_t Board::read_initial_word(uint32_t address) const { return be32(read_initial(address, 4)); }

} // namespace boardsim
