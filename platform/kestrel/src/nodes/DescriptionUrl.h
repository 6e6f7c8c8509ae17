// Reading a module's GenICam description file from where its port's URL names it. Plain XML
// and zip archives come back as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "PortUrl.h"
#include "kestrel_genapi/NodeMap.h"

namespace kestrel::lib {

// The description's bytes. Io when the port or the file cannot be read.
std::string FetchDescription(kestrel_genapi::Port& port, const DescriptionUrl& url);
std::string FetchDescription(kestrel_genapi::Port& port, std::string_view url);

}  // namespace kestrel::lib
