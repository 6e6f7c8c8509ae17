/*
 * Builds one newline-ended table row by appending its parts in order.
 */
#include "libtarn/backend/FormatTableRow.h"

namespace libtarn::backend {

std::string FormatTableRow(const std::string& text, const std::string& channel, std::uint32_t level)
{
    constexpr std::size_t kChannelWidth = 20;
    std::string row = "|X| ";
    row += channel;
    // A 6-character channel gets 14 blanks; the test keeps the unsigned subtraction from wrapping
    // for longer ones.
    if (channel.size() < kChannelWidth) {
        row.append(kChannelWidth - channel.size(), ' ');
    }
    row += "| ";
    row.append(static_cast<std::size_t>(level) * 4, ' ');
    row += text;
    row += '\n';
    return row;
}

}  // namespace libtarn::backend
