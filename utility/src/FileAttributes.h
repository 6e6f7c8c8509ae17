#pragma once

#include <string>

namespace crumbix {

// Gives the file open as `to` every extended attribute of the file at `from`, its access list
// among them (which also sets the group bits from the list's mask). 0 once all are there, else
// the errno of the first that could not be read or set.
int CopyAttributes(const std::string& from, int to);

}  // namespace crumbix
