// The run report as one JSON object, for scripts and CI logs.
#pragma once

#include "sim/report.h"

#include <string>

namespace boardsim {

struct JsonDetail {
    bool uart_log = false;  // every UART access, not only the violations
    bool cache_ops = false; // every cache operation, not only the summary per op
};

std::string report_json(const Report &r, const JsonDetail &detail = {});

} // namespace boardsim
