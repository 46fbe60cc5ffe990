// A SoC register block modelled as a short table of 32-bit registers, each reading a fixed
// value or back what was last stored. The kernel reaches these registers only with full-word
// loads and stores through the uncached window, so nothing else is decoded: a narrow or
// cached access, an offset with no register and a store to a read-only register all end the
// run. Every decoded access goes to a log shared by all register files, in bus order.
#pragma once

#include "sim/register_block.h"
#include "sim/report.h"

#include <memory>
#include <vector>

namespace boardsim {

using SocAccessLog = std::shared_ptr<std::vector<SocAccess>>;

class SocRegisterFile : public RegisterBlock {
public:
    static constexpr uint32_t kWindow = 0x1000; // one page: the registers modelled lie in it

    struct Register {
        uint32_t offset;
        const char *name;
        uint32_t value; // at reset
        bool writable;
    };

    SocRegisterFile(const char *name, uint32_t physical_base, std::vector<Register> registers, SocAccessLog log);

    const char *name() const override { return name_; }
    uint32_t physical_base() const override { return base_; }
    uint32_t size() const override { return kWindow; }
    bool decodes(const BusAccess &a) const override;
    uint32_t read(const BusAccess &a) override;
    void write(const BusAccess &a, uint32_t value) override;
    void report(Report &out) override;

private:
    const Register *find(uint32_t offset) const;
    Register *find(uint32_t offset);
    void record(const Register &r, const BusAccess &a, uint32_t value);

    const char *name_;
    uint32_t base_;
    std::vector<Register> registers_;
    SocAccessLog log_;
};

} // namespace boardsim
