#include "FileAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace crumbix {
namespace {

// Asks for a size first, then reads; a value that grew in between is asked for again.
int ReadGrowing(const std::function<ssize_t(char*, size_t)>& read, std::vector<char>* into)
{
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            return errno;
        }
        into->resize(static_cast<size_t>(size));
        const ssize_t got = read(into->data(), into->size());
        if (got >= 0) {
            into->resize(static_cast<size_t>(got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
    return ERANGE;
}

bool Unsupported(int error)
{
    return error == ENOTSUP || error == ENOSYS;
}

}  // namespace

int CopyAttributes(const std::string& from, int to)
{
    const char* path = from.c_str();
    std::vector<char> names;
    if (const int error = ReadGrowing([&](char* at, size_t size) { return ::listxattr(path, at, size); }, &names)) {
        // A file system without attributes has none to lose.
        return Unsupported(error) ? 0 : error;
    }
    std::vector<char> value;
    std::vector<char> present;
    for (size_t at = 0; at < names.size(); at += std::char_traits<char>::length(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (const int error =
                ReadGrowing([&](char* into, size_t size) { return ::getxattr(path, name, into, size); }, &value)) {
            if (error == ENODATA) {
                continue;  // removed since it was listed
            }
            return error;
        }
        // The new file may have it already (a security label given at creation): nothing to set.
        const bool same =
            ReadGrowing([&](char* into, size_t size) { return ::fgetxattr(to, name, into, size); }, &present) == 0 &&
            present == value;
        if (!same && ::fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

}  // namespace crumbix
