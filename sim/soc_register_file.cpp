/*
 * Serves loads and stores from a table of registers matched by exact offset. decodes() must have
 * accepted an access before read() or write() gets it, since both dereference the result of find()
 * without a null check. Each adds the access to the shared log, which report() copies whole.
 */
#include "sim/soc_register_file.h"

#include <algorithm>
#include <utility>

namespace boardsim {

SocRegisterFile::SocRegisterFile(const char *name, uint32_t physical_base, std::vector<Register> registers,
                                 SocAccessLog log)
    : name_(name), base_(physical_base), registers_(std::move(registers)), log_(std::move(log))
{
}

const SocRegisterFile::Register *SocRegisterFile::find(uint32_t offset) const
{
    // If two entries had the same offset, the first would win.
    const auto it = std::find_if(registers_.begin(), registers_.end(), [&](const Register &r) { return r.offset == offset; });
    return it == registers_.end() ? nullptr : &*it;
}

SocRegisterFile::Register *SocRegisterFile::find(uint32_t offset)
{
    // The cast is allowed because this overload runs only on a non-const object, whose registers_
    // can be changed.
    return const_cast<Register *>(std::as_const(*this).find(offset));
}

bool SocRegisterFile::decodes(const BusAccess &a) const
{
    const Register *r = find(a.offset);
    return r && a.size == 4 && !a.cached() && (!a.write || r->writable);
}

void SocRegisterFile::record(const Register &r, const BusAccess &a, uint32_t value)
{
    log_->push_back({name_, r.name, a.offset, a.write, value, a.pc, a.address, a.kernel});
}

uint32_t SocRegisterFile::read(const BusAccess &a)
{
    const Register &r = *find(a.offset);
    record(r, a, r.value);
    return r.value;
}

void SocRegisterFile::write(const BusAccess &a, uint32_t value)
{
    Register &r = *find(a.offset);
    r.value = value;
    record(r, a, value);
}

void SocRegisterFile::report(Report &out)
{
    // Every file holds the same shared log; whichever reports last leaves the same result.
    out.soc_accesses = *log_;
}

} // namespace boardsim
