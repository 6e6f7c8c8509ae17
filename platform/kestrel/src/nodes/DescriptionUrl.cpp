/*
 * Loads a module's description as raw bytes, either from a local file or through the module's
 * port, and reports failures of both as Io errors.
 */
#include "DescriptionUrl.h"

#include <fstream>
#include <sstream>

namespace kestrel::lib {

using kestrel_genapi::Error;
using kestrel_genapi::ErrorCode;

std::string FetchDescription(kestrel_genapi::Port& port, const DescriptionUrl& url)
{
    if (url.scheme == DescriptionUrl::Scheme::File) {
        // Binary mode keeps zip archives intact, with no newline translation.
        std::ifstream file(url.fileName, std::ios::binary);
        if (!file) {
            throw Error(ErrorCode::Io, "The description file '" + url.fileName + "' cannot be opened.");
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        if (file.bad()) {
            throw Error(ErrorCode::Io, "The description file '" + url.fileName + "' cannot be read.");
        }
        return bytes.str();
    }
    std::string bytes(static_cast<size_t>(url.size), '\0');
    bool read = false;
    try {
        // The URL's size fixes how much is read. A port that throws is treated like one that
        // returns false, so callers meet one kind of error.
        read = port.Read(url.address, bytes.data(), bytes.size());
    } catch (...) {
        read = false;
    }
    if (!read) {
        throw Error(ErrorCode::Io, "The description '" + url.fileName + "' cannot be read from the module's port.");
    }
    return bytes;
}

std::string FetchDescription(kestrel_genapi::Port& port, std::string_view url)
{
    return FetchDescription(port, ParseDescriptionUrl(url));
}

}  // namespace kestrel::lib
