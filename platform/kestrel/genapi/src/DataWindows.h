// Chunk and event ports. ArvGc serves a port with a ChunkID or EventID only from an
// ArvBuffer or not at all, so such ports become plain ports whose registers lie in an
// address window of their own; reads there are answered from the chunk or event data the
// host attached last, and fail while there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrel_genapi/NodeMap.h"

namespace kestrel_genapi {

struct DataWindow {
    std::string port;  // the Port node's name
    bool event = false;
    uint64_t id = 0;
    uint64_t base = 0;
    std::optional<std::string> data;

    // Whether [address, address + size) lies in this window's addresses.
    bool Contains(uint64_t address, uint64_t size) const;
};

// Rewrites the description: every Port with a ChunkID or EventID loses it, and every
// register on it gets the window's base added to its address.
std::string RewriteDataPorts(const std::string& xml, std::vector<DataWindow>& windows);

// The module's port, with the windows answered from their data.
class WindowedPort final : public Port {
public:
    WindowedPort(std::shared_ptr<Port> inner, std::vector<DataWindow> windows)
        : inner_(std::move(inner)), windows(std::move(windows))
    {
    }
    bool Read(uint64_t address, void* data, size_t size) override;
    bool Write(uint64_t address, const void* data, size_t size) override;
    // The inner port's answer where the failed transfer went to it: a window holds no link.
    std::string LinkFailure() override { return toInner_ ? inner_->LinkFailure() : std::string(); }

private:
    std::shared_ptr<Port> inner_;
    bool toInner_ = false;  // where the latest transfer went; under the node map's lock

public:
    std::vector<DataWindow> windows;  // changed under the node map's lock only
};

}  // namespace kestrel_genapi
