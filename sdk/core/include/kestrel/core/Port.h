// A module's port: its register space and the locations of its description files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/InitOnce.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class PortURL;

class Port : public InitOnce, public std::enable_shared_from_this<Port> {
public:
    ~Port() override;

    // Initialised first; in the library's order, possibly empty.
    std::vector<std::shared_ptr<PortURL>> URLs();

    // Exactly `size` bytes read at `address`.
    std::vector<uint8_t> Read(uint64_t address, uint64_t size);
    void Write(uint64_t address, const std::vector<uint8_t>& data);

protected:
    explicit Port(KESTREL_PORT handle);
    void Initialize() override;

private:
    KESTREL_PORT handle_;
    std::vector<std::shared_ptr<PortURL>> urls_;
};

// One description file of a module: read FileSize bytes at FileRegisterAddress.
class PortURL {
public:
    ~PortURL();
    PortURL(const PortURL&) = delete;
    PortURL& operator=(const PortURL&) = delete;

    std::string FileName();
    uint64_t FileRegisterAddress();
    uint64_t FileSize();

protected:
    PortURL(KESTREL_PORT_URL handle, std::weak_ptr<Port> parent);

private:
    KESTREL_PORT_URL handle_;
    std::weak_ptr<Port> parent_;
};

}  // namespace kestrel::core
