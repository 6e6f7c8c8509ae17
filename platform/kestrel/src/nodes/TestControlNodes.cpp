// Node maps over memory for tests (kestrel_testing_nodes.h).
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "NodeCall.h"
#include "kestrel/kestrel_testing_nodes.h"

namespace {

using kestrel::lib::Fail;

// Sparse byte memory over the whole 64-bit address range, kept in pages of kPage bytes. A page
// comes into being with the first write that touches it; a read creates none and gives 0 where
// nothing was written. No access is refused for its address.
class MemoryPort final : public kestrel_genapi::Port {
public:
    bool Read(uint64_t address, void* data, size_t size) override
    {
        // Held for the whole transfer, so a read sees a concurrent write either in full or not at
        // all.
        std::lock_guard<std::mutex> lock(mutex_);
        auto* out = static_cast<uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            // The page is looked up for each byte, so a transfer may cross pages: 4 bytes from
            // address 4094 come from page 0 at offsets 4094 and 4095, then from page 1 at offsets
            // 0 and 1.
            const auto page = pages_.find((address + i) / kPage);
            out[i] = page == pages_.end() ? 0 : page->second[(address + i) % kPage];
        }
        return true;
    }
    bool Write(uint64_t address, const void* data, size_t size) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto* in = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            auto [page, added] = pages_.try_emplace((address + i) / kPage);
            // A new page must be zero outside the written bytes, since they read as 0 before the
            // page existed.
            if (added) {
                page->second.fill(0);
            }
            page->second[(address + i) % kPage] = in[i];
        }
        return true;
    }

private:
    static constexpr uint64_t kPage = 4096;
    std::mutex mutex_;
    std::unordered_map<uint64_t, std::array<uint8_t, kPage>> pages_;
};

// Stands in for the module that owns the node map.
class TestModule final : public kestrel::lib::Object {
public:
    // The node map is created on this same port, so the bytes the memory functions below write are
    // the ones its registers read.
    std::shared_ptr<MemoryPort> port = std::make_shared<MemoryPort>();
};

// Resolves the owner first, then checks data, and calls body only when both pass. The data check
// ignores the size, so a transfer of 0 bytes is held to it as well.
template <class Body>
KESTREL_RETURN_CODE OnTestModule(kestrel::lib::CallSite& site, KESTREL_MODULE owner, const void* data, Body&& body)
{
    return site.Run(kestrel::lib::Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<TestModule> module;
        if (auto code = kestrel::lib::Resolve(owner, module)) {
            return code;
        }
        if (auto code = kestrel::lib::RequirePointer(data, "data")) {
            return code;
        }
        return body(*module);
    });
}

}  // namespace

extern "C" {

// Both out-pointers are set only after the description was read, so a description that cannot be
// read leaves them as they were.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_create_node_map(const void* description, size_t size,
                                                                         KESTREL_MODULE* owner,
                                                                         KESTREL_NODE_MAP* node_map)
{
    KESTREL_NODE_SITE();
    return site.Run(kestrel::lib::Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(description, "description")) {
            return code;
        }
        if (owner == nullptr || node_map == nullptr) {
            return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "An out-pointer is null.");
        }
        auto module = std::make_shared<TestModule>();
        // NodeMapObject::Create reports an unreadable description by throwing, which must not
        // cross the C interface.
        return kestrel::lib::GuardEngine([&]() -> KESTREL_RETURN_CODE {
            auto map = kestrel::lib::NodeMapObject::Create(
                module->port, std::string_view(static_cast<const char*>(description), size));
            auto& registry = kestrel::lib::HandleRegistry::Instance();
            // The module needs its handle before RegisterNodeMap runs, which expects an owner that
            // is registered already.
            const auto moduleHandle = registry.HandleOf<KESTREL_MODULE>(module);
            *node_map = kestrel::lib::RegisterNodeMap(map, module.get());
            *owner = moduleHandle;
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

// Writes to the port directly, past the node map, as a device would change a register by itself.
// Nothing here tells the node map of the change.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_write_memory(KESTREL_MODULE owner, uint64_t address,
                                                                      const void* data, size_t size)
{
    KESTREL_NODE_SITE();
    return OnTestModule(site, owner, data, [&](TestModule& module) {
        module.port->Write(address, data, size);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_read_memory(KESTREL_MODULE owner, uint64_t address, void* data,
                                                                     size_t size)
{
    KESTREL_NODE_SITE();
    return OnTestModule(site, owner, data, [&](TestModule& module) {
        module.port->Read(address, data, size);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// Unlike the other functions here it asks for no initialized library. The handle must still
// resolve to a TestModule, so this cannot release a module of another kind.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE kestrel_testing_release_module(KESTREL_MODULE owner)
{
    KESTREL_NODE_SITE();
    return site.Run(kestrel::lib::Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<TestModule> module;
        if (auto code = kestrel::lib::Resolve(owner, module)) {
            return code;
        }
        // Given up before Release, so that this call does not itself keep the module alive beyond
        // it.
        module.reset();
        kestrel::lib::HandleRegistry::Instance().Release(owner);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

}  // extern "C"
