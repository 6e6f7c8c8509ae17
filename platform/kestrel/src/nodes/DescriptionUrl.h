// Where a module's GenICam description file lives, as its port's URL names it, and reading
// it from there: "local:name;ADDRESS;LENGTH" in the port's own address space (hex), or
// "file:" on the host. Plain XML and zip archives come back as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrel_genapi/NodeMap.h"

namespace kestrel::lib {

struct DescriptionUrl {
    enum class Scheme { Local, File };
    Scheme scheme = Scheme::Local;
    std::string fileName;  // local: the name before the address; file: the decoded path
    uint64_t address = 0;
    uint64_t size = 0;
};

// The fields of a "local:[///]name;ADDRESS;LENGTH[?...]" URL (hexadecimal, an optional
// "0x" and blanks allowed), checked for their form only. Nothing when the URL is of
// another scheme; throws kestrel_genapi::Error(InvalidArgument) for a broken local URL.
struct LocalUrl {
    std::string fileName;
    uint64_t address = 0;
    uint64_t size = 0;
};
bool ParseLocalUrl(std::string_view url, LocalUrl& parsed);

// Throws kestrel_genapi::Error(InvalidArgument) for a URL it cannot read and
// Error(NotImplemented) for a scheme it does not serve (http).
DescriptionUrl ParseDescriptionUrl(std::string_view url);

// The description's bytes. Io when the port or the file cannot be read.
std::string FetchDescription(kestrel_genapi::Port& port, const DescriptionUrl& url);
std::string FetchDescription(kestrel_genapi::Port& port, std::string_view url);

}  // namespace kestrel::lib
