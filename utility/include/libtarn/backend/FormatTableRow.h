#pragma once

#include <cstdint>
#include <string>

namespace libtarn::backend {

// One row of the back-end's text tables:
// "|X| " + channel padded to 20 columns (never cut) + "| " + 4 blanks per level + text + "\n".
std::string FormatTableRow(const std::string& text, const std::string& channel, std::uint32_t level);

}  // namespace libtarn::backend
