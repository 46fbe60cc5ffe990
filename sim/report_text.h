// The run report as a few lines for a developer at a terminal.
#pragma once

#include "sim/report.h"

#include <string>

namespace boardsim {

std::string report_summary(const Report &r);

} // namespace boardsim
