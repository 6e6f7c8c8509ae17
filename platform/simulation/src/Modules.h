/*
 * Declares the chain of objects behind the handles: a system owns its open interfaces, an
 * interface its open devices, and a device one remote port and up to two streams. Ownership runs
 * down through unique_ptr, while each child keeps a bare pointer to its parent, so a child must
 * never outlive the object that opened it. Simulated interfaces and devices are held by shared_ptr
 * beside that chain and may live longer than it. A caller works from the top down: list, look up
 * by id, open, then use the returned object as a port.
 */
#pragma once
// The GenTL modules the consumer opens. Each one is also a port with its own
// description file; the handles handed out are pointers to these objects and are
// checked against the live set before use.
#include <gentl/gentl.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NodeMapBuilder.h"
#include "Stream.h"
#include "World.h"

namespace lysim {

// Stored in each object and compared on lookup, so a stream handle passed where a device is
// expected is refused instead of being cast to the wrong class.
enum class Kind { System, Interface, Device, RemoteDevice, Stream };

struct UrlInfo {
    std::string url;
    std::string fileName;
    uint64_t address = 0;
    uint64_t size = 0;
};

// Common base of the modules. The object's address serves as its handle, so copying is deleted,
// which also rules out moves: an object stays where it was created until it is destroyed.
class PortObject {
public:
    explicit PortObject(Kind kind);
    virtual ~PortObject();
    PortObject(const PortObject&) = delete;
    PortObject& operator=(const PortObject&) = delete;

    Kind GetKind() const { return kind_; }

    virtual GC_ERROR Read(uint64_t address, void* buffer, size_t size);
    virtual GC_ERROR Write(uint64_t address, const void* buffer, size_t size);
    // Both defaults are true; the remote port overrides the two, and the device overrides
    // Reachable alone.
    virtual bool Writable() const { return true; }
    virtual bool Reachable() const { return true; }
    virtual std::vector<UrlInfo> Urls();
    virtual std::string PortId() const = 0;
    virtual std::string Vendor() const { return "Quovera"; }
    virtual std::string Model() const { return "Lumeyard simulated cameras"; }
    virtual std::string TLType() const = 0;
    virtual std::string ModuleName() const = 0;
    virtual std::string PortName() const = 0;
    virtual bool BigEndian() const { return false; }

    // Looks a handle up among the live objects of the given kind.
    template <class T>
    static T* From(void* handle, Kind kind)
    {
        // static_cast does not check the type, so T must be the class that belongs to kind. A
        // handle that is not live, or is of another kind, gives nullptr, which callers have to
        // test for.
        return IsLive(handle, kind) ? static_cast<T*>(static_cast<PortObject*>(handle)) : nullptr;
    }
    static PortObject* AnyPort(void* handle);

protected:
    // Installs the module's description file and registers built by the builder.
    void Install(NodeMapBuilder& builder, const std::string& fileName, const std::string& toolTip);

    std::shared_ptr<RegisterMap> registers_;
    std::string xml_;
    std::string xmlFile_;

private:
    static bool IsLive(void* handle, Kind kind);
    Kind kind_;
};

// Owners are defined before the modules they own, so they need these names ahead of the full
// classes.
class InterfaceObj;
class DeviceObj;
class StreamObj;

class SystemObj : public PortObject {
public:
    SystemObj();
    ~SystemObj() override;

    GC_ERROR UpdateList(bool* changed);
    // Returns the list itself and not a copy, so do not hold iterators into it across a change of
    // the list.
    const std::vector<std::shared_ptr<SimInterface>>& Listed() const { return listed_; }
    std::shared_ptr<SimInterface> ListedById(const std::string& id) const;
    GC_ERROR OpenInterface(const std::string& id, InterfaceObj** out);
    void CloseInterface(InterfaceObj* iface);
    bool ReconnectEnabled() const { return reconnectEnable_; }

    std::string PortId() const override { return "lumeyard-sim"; }
    std::string TLType() const override { return "Mixed"; }
    std::string ModuleName() const override { return "TLSystem"; }
    std::string PortName() const override { return "TLPort"; }

private:
    std::vector<std::shared_ptr<SimInterface>> listed_;
    // Sole owner of the open interface objects; a pointer handed out dies with its entry.
    // InterfaceObj is still incomplete here, so code that destroys entries must sit where the full
    // class is known.
    std::vector<std::unique_ptr<InterfaceObj>> opened_;
    int64_t interfaceSelector_ = 0;
    int64_t updateTimeout_ = 1000;
    bool reconnectEnable_ = false;
};

class InterfaceObj : public PortObject {
public:
    InterfaceObj(SystemObj* parent, std::shared_ptr<SimInterface> iface);
    ~InterfaceObj() override;

    SystemObj* Parent() const { return parent_; }
    SimInterface& Iface() const { return *iface_; }
    GC_ERROR UpdateList(bool* changed);
    const std::vector<std::shared_ptr<SimDevice>>& Listed() const { return listed_; }
    std::shared_ptr<SimDevice> ListedById(const std::string& id) const;
    GC_ERROR OpenDevice(const std::string& id, int32_t flags, DeviceObj** out);
    void CloseDevice(DeviceObj* device);

    std::string PortId() const override { return iface_->id; }
    std::string TLType() const override { return iface_->tlType; }
    std::string ModuleName() const override { return "TLInterface"; }
    std::string PortName() const override { return "InterfacePort"; }

private:
    std::shared_ptr<SimDevice> Selected() const;
    GC_ERROR ForceIp();

    SystemObj* parent_;
    // Shared ownership keeps the simulated interface valid for Iface() and PortId() even if other
    // holders let go of it.
    std::shared_ptr<SimInterface> iface_;
    std::vector<std::shared_ptr<SimDevice>> listed_;
    std::vector<std::unique_ptr<DeviceObj>> opened_;
    int64_t deviceSelector_ = 0;
    int64_t updateTimeout_ = 1000;
    uint32_t forceIp_ = 0, forceMask_ = 0, forceGateway_ = 0;
};

// Port of the simulated device as opposed to the module that opened it. It replaces Read and Write
// and holds nothing but its owner, whose remote_ member keeps it alive, so Owner() stays valid for
// its lifetime.
class RemotePortObj : public PortObject {
public:
    explicit RemotePortObj(DeviceObj* owner);
    DeviceObj* Owner() const { return owner_; }
    GC_ERROR Read(uint64_t address, void* buffer, size_t size) override;
    GC_ERROR Write(uint64_t address, const void* buffer, size_t size) override;
    bool Writable() const override;
    bool Reachable() const override;
    std::vector<UrlInfo> Urls() override;
    std::string PortId() const override;
    std::string Vendor() const override;
    std::string Model() const override;
    std::string TLType() const override;
    std::string ModuleName() const override { return "Device"; }
    std::string PortName() const override { return "Device"; }
    bool BigEndian() const override;

private:
    DeviceObj* owner_;
};

class DeviceObj : public PortObject {
public:
    DeviceObj(InterfaceObj* parent, std::shared_ptr<SimDevice> device, int32_t flags);
    ~DeviceObj() override;

    InterfaceObj* Parent() const { return parent_; }
    SimDevice& Dev() const { return *device_; }
    const std::shared_ptr<SimDevice>& DevPtr() const { return device_; }
    int32_t Flags() const { return flags_; }
    // False once the device was unplugged, removed or reset under this handle.
    bool Reachable() const override;
    // The epoch is compared as well as the removed flag. If epoch_ holds 3 and the device moves on
    // to 4, this handle stays stale even though the device is present again, and a new open is
    // needed.
    bool Current() const { return device_->epoch == epoch_ && !device_->removed; }
    RemotePortObj* Remote() { return remote_.get(); }
    uint32_t NumStreams() const { return device_->StreamCount(); }
    GC_ERROR OpenStream(const std::string& id, StreamObj** out);
    void CloseStream(StreamObj* stream);

    std::string PortId() const override { return device_->id; }
    std::string TLType() const override { return device_->tlType; }
    std::string ModuleName() const override { return "TLDevice"; }
    std::string PortName() const override { return "DevicePort"; }

private:
    InterfaceObj* parent_;
    std::shared_ptr<SimDevice> device_;
    int32_t flags_;
    uint64_t epoch_;
    std::unique_ptr<RemotePortObj> remote_;
    // Two slots, each holding at most one open stream. Members are destroyed in reverse order, so
    // the streams go first, then remote_, and device_ is still there while they shut down.
    std::unique_ptr<StreamObj> streams_[2];
    int64_t streamSelector_ = 0;
};

class StreamObj : public PortObject {
public:
    StreamObj(DeviceObj* parent, std::string id);
    ~StreamObj() override;

    DeviceObj* Parent() const { return parent_; }
    const std::string& Id() const { return id_; }
    const std::shared_ptr<StreamCore>& Core() const { return core_; }
    GC_ERROR Start(uint64_t count);
    // Ends the generator and every wait; buffers keep their places.
    void Stop();
    uint64_t PayloadSize() const;

    std::string PortId() const override { return id_; }
    std::string TLType() const override { return parent_->TLType(); }
    std::string ModuleName() const override { return "TLDataStream"; }
    std::string PortName() const override { return "StreamPort"; }

private:
    DeviceObj* parent_;
    std::string id_;
    // Shared, so a holder of a copy can go on using the core after this object is gone.
    std::shared_ptr<StreamCore> core_;
    // Must be joined before destruction, because destroying a std::thread that is still joinable
    // ends the process.
    std::thread generator_;
};

constexpr uint64_t kLocalXmlAddress = 0xF0000000ull;
// "Stream0", "Stream1", ... by index.
inline std::string StreamIdOf(uint32_t index)
{
    return "Stream" + std::to_string(index);
}

}  // namespace lysim
