/*
 * Handles what a device says about its description file: reduces the name to a bare file name,
 * refuses a size above the limit and writes the bytes, throwing when that fails. The functions
 * share no state, so the caller must apply the checks before it reads and writes.
 */
#include "DescriptionFile.h"

#include <stdexcept>

#include "crumbix/SafeFile.h"

namespace descriptionfile {

namespace {

std::string writeFailure(const std::string& path)
{
    return "Writing to " + path + " failed. Make sure you have the correct access rights.";
}

}  // namespace

std::string safeFileName(const std::string& deviceName)
{
    // Both separators: the name may come from a device whose maker thinks in another system's paths.
    const std::size_t slash = deviceName.find_last_of("/\\");
    // "C:\xml\cam.xml" becomes "cam.xml"; a name that ends in a separator becomes empty and falls
    // back to "description" below.
    std::string name = slash == std::string::npos ? deviceName : deviceName.substr(slash + 1);
    if (name.find('\0') != std::string::npos || name.find(':') != std::string::npos)
        name.clear();
    if (name.empty() || name == "." || name == "..")
        return "description";
    return name;
}

void checkSize(std::uint64_t size)
{
    // A size of exactly kMaxSize is still accepted.
    if (size > kMaxSize) {
        throw std::runtime_error("The description file reports " + std::to_string(size) + " bytes, more than the " +
                                 std::to_string(kMaxSize) + " bytes accepted.");
    }
}

void write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    crumbix::SafeFile file(QString::fromStdString(path));
    if (!file.open())
        throw std::runtime_error(writeFailure(path));
    // The outcome is judged at commit(), whose error text goes into the exception.
    file.device().write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    if (!file.commit())
        throw std::runtime_error("Writing to " + path + " failed: " + file.errorString().toStdString() + ".");
}

}  // namespace descriptionfile
