/*
 * Prints a summary line, then a table of address ranges taken from the linked layout, and last the
 * fields of the stream header. Lines that depend on the header are left out when there is none, so
 * a payload too short to have one still gets a report of the loader's own regions.
 */
#include "image/layout_report.h"

namespace {

// The range is half-open: `to` is the first address behind the region, so the size is the plain
// difference.
void region(std::FILE *out, const char *name, uint64_t from, uint64_t to)
{
    std::fprintf(out, "  %-22s 0x%08llX  0x%08llX  %10llu\n", name, (unsigned long long)from,
                 (unsigned long long)to, (unsigned long long)(to - from));
}

// Entries of the decoder's 32-bit probability table for the header's lc and lp.
uint64_t prob_table_bytes(const payload_stream::Header &h)
{
    // With lc 3 and lp 0 this is 768 << 3 = 6144, plus 1846 makes 7990 entries, and at 4 bytes
    // each 31960 bytes.
    return 4 * (1846 + (uint64_t(768) << (h.lc() + h.lp())));
}

} // namespace

void print_layout(std::FILE *out, const std::string &image_path, uint32_t file_size, const LoaderLayout &l,
                  const std::optional<payload_stream::Header> &header)
{
    std::fprintf(out, "%s: %u bytes, segment and entry at 0x%08X, loader linked at 0x%08X\n",
                 image_path.c_str(), file_size, l.image_load, l.link_start);
    std::fprintf(out, "  %-22s %-10s  %-10s  %10s\n", "region", "from", "to", "bytes");
    region(out, "loaded image", l.image_load, uint64_t(l.image_load) + l.image_size());
    if (header)
        region(out, "decoded kernel", l.kernel_load, l.kernel_load + header->decoded_size);
    region(out, "loader code", l.link_start, l.code_end);
    region(out, "loader strings", l.strings_start, l.strings_end);
    region(out, "payload stream", l.payload_start, l.payload_end);
    region(out, "carried by the copy", l.payload_end, l.globals_start);
    region(out, "global words", l.globals_start, l.globals_end);
    region(out, "stack", l.globals_end, l.stack_top);
    // The validity test comes first because lc and lp set the shift that sizes the table.
    if (header && header->properties_valid())
        region(out, "probability table", l.prob_table, l.prob_table + prob_table_bytes(*header));
    if (header)
        std::fprintf(out, "  stream header: properties 0x%02X (lc %u, lp %u, pb %u), dictionary %u, decoded size %llu\n",
                     header->properties, header->lc(), header->lp(), header->pb(), header->dict_size,
                     (unsigned long long)header->decoded_size);
}
