// A failing case written out so that it can be looked at and booted again by hand: the
// payload stream, the boot image and loader ELF as built, and what the run showed.
#pragma once

#include "campaign_summary.h"
#include "image_pool.h"

#include <string>

namespace mutation {

// The case as text: mutation, expected and observed end, findings, console.
std::string case_text(uint64_t seed, const RunRecord &r, const std::string &console);

// Into dir/<label>/: payload.lzma, boot.img, loader.elf, case.txt (with the board-sim
// command that boots it again). Not safe to call from two threads at once.
void save_case(const std::string &dir, uint64_t seed, const RunRecord &r, const Bytes &stream, const PooledImage &image,
               const std::string &console);

} // namespace mutation
