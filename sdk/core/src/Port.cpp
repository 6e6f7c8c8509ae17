/*
 * Reads and writes memory behind a port handle and lists the port's URLs. Only URLs() needs
 * Initialize, which builds the PortURL objects; Read and Write use the handle directly. A PortURL
 * holds its port weakly and asks the library anew for each value.
 */
#include "kestrel/core/Port.h"

#include "ClassCreator.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "Text.h"

namespace kestrel::core {

Port::Port(KESTREL_PORT handle) : handle_(handle) {}

Port::~Port() = default;

std::vector<std::shared_ptr<PortURL>> Port::URLs()
{
    EnsureInitialized();
    return urls_;
}

std::vector<uint8_t> Port::Read(uint64_t address, uint64_t size)
{
    // ReadPort takes no separate size, so the length of the vector carries the request: a size of
    // 4 hands it four zeroed bytes.
    std::vector<uint8_t> data(static_cast<size_t>(size), 0);
    ReadPort(handle_, address, data);
    return data;
}

void Port::Write(uint64_t address, const std::vector<uint8_t>& data)
{
    WritePort(handle_, address, data);
}

void Port::Initialize()
{
    uint64_t count = 0;
    CallAndCheckReturnCode([&] { return KESTREL_Port_GetNumURLs(handle_, &count); });
    // shared_from_this needs a shared_ptr that already owns the port, so this work cannot move
    // into the constructor.
    const std::weak_ptr<Port> self = shared_from_this();
    std::vector<std::shared_ptr<PortURL>> urls;
    for (uint64_t index = 0; index < count; ++index) {
        KESTREL_PORT_URL url = nullptr;
        CallAndCheckReturnCode([&] { return KESTREL_Port_GetURL(handle_, index, &url); });
        urls.push_back(Create<PortURL>(url, self));
    }
    urls_ = std::move(urls);
}

PortURL::PortURL(KESTREL_PORT_URL handle, std::weak_ptr<Port> parent) : handle_(handle), parent_(std::move(parent)) {}

PortURL::~PortURL() = default;

std::string PortURL::FileName()
{
    return detail::ReadText(&KESTREL_PortURL_GetFileName, handle_);
}

uint64_t PortURL::FileRegisterAddress()
{
    uint64_t address = 0;
    CallAndCheckReturnCode([&] { return KESTREL_PortURL_GetFileRegisterAddress(handle_, &address); });
    return address;
}

uint64_t PortURL::FileSize()
{
    uint64_t size = 0;
    CallAndCheckReturnCode([&] { return KESTREL_PortURL_GetFileSize(handle_, &size); });
    return size;
}

}  // namespace kestrel::core
