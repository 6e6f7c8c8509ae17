// The one reading of a port's description-file URL: "local:name;ADDRESS;LENGTH" in the port's
// own address space (hex), or "file:" on the host, for the node maps that load it and for the
// URL information of producers that give only the URL text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrel/kestrel.h"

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

// Where a URL of a port places its description file, for producers that give only the
// URL text: "local:[///]name;ADDRESS;LENGTH[?...]" (hexadecimal, an optional "0x" and
// blanks allowed), or "file:"/"http:" with the file's name as the last path part.
struct UrlLocation {
    std::string fileName;
    bool local = false;
    uint64_t address = 0;
    uint64_t size = 0;
};
KESTREL_RETURN_CODE ParseUrlLocation(const std::string& url, UrlLocation& location);

}  // namespace kestrel::lib
