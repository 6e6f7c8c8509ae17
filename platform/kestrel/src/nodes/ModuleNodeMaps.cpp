// The node maps of a module: index 0 is the module's own feature map, interpreted from
// the description its port's first URL names. Made on first request, released with the
// module.
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "DescriptionUrl.h"
#include "Discovery.h"
#include "GenTLProducer.h"
#include "NodeCall.h"

using kestrel::lib::Fail;
using kestrel::lib::ModuleObject;
using kestrel::lib::NodeMapObject;
using kestrel::lib::PortObject;

namespace {

// The engine's byte access, through the module's GenTL port.
class ModulePort final : public kestrel_genapi::Port {
public:
    explicit ModulePort(std::shared_ptr<PortObject> port) : port_(std::move(port)) {}
    bool Read(uint64_t address, void* data, size_t size) override
    {
        const auto read = [&](GC_ERROR& cause) { return port_->Read(address, data, size, &cause); };
        // The check of a read is the read itself: where it answers, the value is there.
        return Transfer(read, read, true);
    }
    // A write is never repeated past a busy answer, as the module may have taken it (a command
    // would run twice): whether the module still answers is asked by reading the register back.
    bool Write(uint64_t address, const void* data, size_t size) override
    {
        return Transfer([&](GC_ERROR& cause) { return port_->Write(address, data, size, &cause); },
                        [&](GC_ERROR& cause) {
                            std::vector<unsigned char> scratch(size);
                            return port_->Read(address, scratch.data(), size, &cause);
                        },
                        false);
    }
    std::string LinkFailure() override { return LatestLinkFailure(); }

private:
    // A busy module is asked again for a short while; past that its value is as lost as a
    // link's, not refused.
    static constexpr int kBusyRetries = 5;
    static constexpr auto kBusyPause = std::chrono::milliseconds(20);

    // The module refused the address or the access, or has nothing there now; anything else
    // (I/O error, time-out, a handle gone) is the link's failure.
    static bool Refused(KESTREL_RETURN_CODE code)
    {
        return code == KESTREL_RETURN_CODE_BAD_ACCESS || code == KESTREL_RETURN_CODE_INVALID_ADDRESS ||
               code == KESTREL_RETURN_CODE_NOT_AVAILABLE || code == KESTREL_RETURN_CODE_INVALID_ARGUMENT ||
               code == KESTREL_RETURN_CODE_OUT_OF_RANGE || code == KESTREL_RETURN_CODE_NOT_IMPLEMENTED ||
               code == KESTREL_RETURN_CODE_BUFFER_TOO_SMALL;
    }
    // A transport failure counts as the link's only when the module does not answer the check
    // that follows it either: one lost or garbled transfer is no camera gone. Where the module
    // answers, the access failed by itself and fails as refused.
    template <class Access, class Check>
    static bool Transfer(Access&& access, Check&& check, bool checkIsTheAccess)
    {
        GC_ERROR cause = GC_ERR_SUCCESS;
        KESTREL_RETURN_CODE code = Patient(access, cause);
        if (code == KESTREL_RETURN_CODE_SUCCESS) {
            return true;
        }
        if (cause != GC_ERR_BUSY && !Refused(code)) {
            const std::string failure = kestrel::lib::ThreadLastError().text;
            GC_ERROR checked = GC_ERR_SUCCESS;
            const KESTREL_RETURN_CODE answer = Patient(check, checked);
            if (answer == KESTREL_RETURN_CODE_SUCCESS && checkIsTheAccess) {
                return true;
            }
            if (answer == KESTREL_RETURN_CODE_SUCCESS || (checked != GC_ERR_BUSY && Refused(answer))) {
                LatestLinkFailure().clear();
                return false;
            }
            LatestLinkFailure() = failure.empty() ? "The transfer failed." : failure;
            return false;
        }
        if (cause != GC_ERR_BUSY) {
            LatestLinkFailure().clear();
            return false;
        }
        // Still busy after the module was given its time: its value is as lost as a link's.
        const std::string& text = kestrel::lib::ThreadLastError().text;
        LatestLinkFailure() = text.empty() ? "The module stayed busy." : text;
        return false;
    }
    // The access, asked again while the module answers busy, for a short while.
    template <class Access>
    static KESTREL_RETURN_CODE Patient(Access& access, GC_ERROR& cause)
    {
        for (int busy = 0;; ++busy) {
            cause = GC_ERR_SUCCESS;
            const KESTREL_RETURN_CODE code = access(cause);
            if (code == KESTREL_RETURN_CODE_SUCCESS || cause != GC_ERR_BUSY || busy == kBusyRetries) {
                return code;
            }
            std::this_thread::sleep_for(kBusyPause);
        }
    }
    // Of the calling thread's latest failed transfer: the node map asks at once, on that thread.
    static std::string& LatestLinkFailure()
    {
        thread_local std::string failure;
        return failure;
    }

    std::shared_ptr<PortObject> port_;
};

KESTREL_RETURN_CODE PortOf(ModuleObject& module, std::shared_ptr<PortObject>& port)
{
    KESTREL_PORT handle = nullptr;
    if (auto code = module.Port(handle)) {
        return code;
    }
    return kestrel::lib::Resolve(handle, port);
}

// One node map per module, keyed by the module's control block so that a new module at a
// freed address is never taken for an old one.
class ModuleMaps {
public:
    static ModuleMaps& Instance()
    {
        static ModuleMaps* maps = new ModuleMaps;  // outlives static destructors
        return *maps;
    }

    KESTREL_RETURN_CODE Get(const std::shared_ptr<ModuleObject>& module, KESTREL_NODE_MAP& handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& entry = maps_[module];
        std::shared_ptr<NodeMapObject> map = entry.lock();
        if (!map) {
            if (auto code = Make(*module, map)) {
                return code;
            }
            entry = map;
        }
        handle = kestrel::lib::RegisterNodeMap(map, module.get());
        for (auto it = maps_.begin(); it != maps_.end();) {
            it = it->first.expired() ? maps_.erase(it) : std::next(it);
        }
        return KESTREL_RETURN_CODE_SUCCESS;
    }

private:
    static KESTREL_RETURN_CODE Make(ModuleObject& module, std::shared_ptr<NodeMapObject>& map)
    {
        std::shared_ptr<PortObject> port;
        if (auto code = PortOf(module, port)) {
            return code;
        }
        uint64_t urls = 0;
        if (auto code = port->NumUrls(urls)) {
            return code;
        }
        if (urls == 0) {
            return Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "The module's port names no description file.");
        }
        std::string url;
        if (auto code = UrlText(*port, url)) {
            return code;
        }
        auto modulePort = std::make_shared<ModulePort>(port);
        const std::string description = kestrel::lib::FetchDescription(*modulePort, url);
        map = NodeMapObject::Create(modulePort, description);
        return KESTREL_RETURN_CODE_SUCCESS;
    }

    // The first URL's text, as the producer gives it.
    static KESTREL_RETURN_CODE UrlText(const PortObject& port, std::string& url)
    {
        const auto& producer = port.Owner();
        if (producer.Fn().GCGetPortURLInfo == nullptr) {
            return Fail(KESTREL_RETURN_CODE_NOT_IMPLEMENTED, "The producer does not export GCGetPortURLInfo.");
        }
        return producer.InfoString(
            "GCGetPortURLInfo",
            [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                return producer.Fn().GCGetPortURLInfo(port.Handle(), 0, URL_INFO_URL, type, buffer, size);
            },
            url);
    }

    std::mutex mutex_;
    std::map<std::weak_ptr<ModuleObject>, std::weak_ptr<NodeMapObject>, std::owner_less<std::weak_ptr<ModuleObject>>>
        maps_;
};

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Module_GetNumNodeMaps(KESTREL_MODULE module, uint64_t* count)
{
    KESTREL_NODE_SITE();
    return site.Run(kestrel::lib::Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<ModuleObject> object;
        if (auto code = kestrel::lib::Resolve(module, object)) {
            return code;
        }
        if (auto code = kestrel::lib::RequirePointer(count, "count")) {
            return code;
        }
        std::shared_ptr<PortObject> port;
        if (auto code = PortOf(*object, port)) {
            return code;
        }
        uint64_t urls = 0;
        if (auto code = port->NumUrls(urls)) {
            return code;
        }
        *count = urls > 0 ? 1 : 0;
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Module_GetNodeMap(KESTREL_MODULE module, uint64_t index,
                                                                   KESTREL_NODE_MAP* node_map)
{
    KESTREL_NODE_SITE();
    return site.Run(kestrel::lib::Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<ModuleObject> object;
        if (auto code = kestrel::lib::Resolve(module, object)) {
            return code;
        }
        if (auto code = kestrel::lib::RequirePointer(node_map, "node_map")) {
            return code;
        }
        if (index != 0) {
            return Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE, "A module has one node map; there is no node map ",
                        std::to_string(index), ".");
        }
        return kestrel::lib::GuardEngine([&]() -> KESTREL_RETURN_CODE {
            KESTREL_NODE_MAP handle = nullptr;
            if (auto code = ModuleMaps::Instance().Get(object, handle)) {
                return code;
            }
            *node_map = handle;
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

}  // extern "C"
