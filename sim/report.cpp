/*
 * Holds the report's lookups: the name of an end kind, a function's count by name, and the number
 * of cache operations with a given op field.
 */
#include "sim/report.h"

namespace boardsim {

const char *end_kind_name(EndKind k)
{
    switch (k) {
    case EndKind::Handoff: return "handoff";
    case EndKind::Halt: return "halt";
    case EndKind::Exception: return "exception";
    case EndKind::StepLimit: return "step-limit";
    case EndKind::StopAt: return "stop-at";
    case EndKind::ConsoleText: return "console-text";
    }
    return "?";
}

const FunctionCount *Report::function(const std::string &name) const
{
    for (const FunctionCount &f : functions)
        if (f.name == name)
            return &f;
    // Callers must handle null. A found pointer refers into the functions vector and lasts only
    // until that vector reallocates.
    return nullptr;
}

uint64_t Report::count_cache_ops(uint8_t op) const
{
    uint64_t n = 0;
    for (const CacheOp &c : cache_ops)
        n += c.op == op;
    return n;
}

} // namespace boardsim
