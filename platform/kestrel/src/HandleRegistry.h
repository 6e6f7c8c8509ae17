// Every handle the library hands out is an entry of one process-wide table. A handle is a
// tagged number, never an address: lookups check its kind and whether it is still live,
// so null, released and foreign handles answer INVALID_HANDLE instead of crashing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "LastError.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib {

static_assert(sizeof(void*) == 8 && sizeof(size_t) == 8, "the C interface assumes a 64-bit platform");

// Base of every object that a handle can stand for.
class Object {
public:
    virtual ~Object() = default;
    // Called once when the object's handles are released (by its own release, its owner's,
    // or close), outside the table's lock. The object may live on a little longer in a call
    // that still uses it; what must stop at release (callbacks) stops here.
    virtual void OnReleased() noexcept {}
};

#define KESTREL_LIB_HANDLE_KINDS(X)                                                      \
    X(ProducerLibrary, KESTREL_PRODUCER_LIBRARY, "producer library")                     \
    X(SystemDescriptor, KESTREL_SYSTEM_DESCRIPTOR, "system descriptor")                  \
    X(System, KESTREL_SYSTEM, "system")                                                  \
    X(InterfaceDescriptor, KESTREL_INTERFACE_DESCRIPTOR, "interface descriptor")         \
    X(Interface, KESTREL_INTERFACE, "interface")                                         \
    X(DeviceDescriptor, KESTREL_DEVICE_DESCRIPTOR, "device descriptor")                  \
    X(Device, KESTREL_DEVICE, "device")                                                  \
    X(RemoteDevice, KESTREL_REMOTE_DEVICE, "remote device")                              \
    X(DataStreamDescriptor, KESTREL_DATA_STREAM_DESCRIPTOR, "data stream descriptor")    \
    X(DataStream, KESTREL_DATA_STREAM, "data stream")                                    \
    X(Buffer, KESTREL_BUFFER, "buffer")                                                  \
    X(BufferChunk, KESTREL_BUFFER_CHUNK, "buffer chunk")                                 \
    X(Module, KESTREL_MODULE, "module")                                                  \
    X(ModuleDescriptor, KESTREL_MODULE_DESCRIPTOR, "module descriptor")                  \
    X(EventSupportingModule, KESTREL_EVENT_SUPPORTING_MODULE, "event supporting module") \
    X(EventController, KESTREL_EVENT_CONTROLLER, "event controller")                     \
    X(Event, KESTREL_EVENT, "event")                                                     \
    X(Port, KESTREL_PORT, "port")                                                        \
    X(PortUrl, KESTREL_PORT_URL, "port URL")                                             \
    X(NodeMap, KESTREL_NODE_MAP, "node map")                                             \
    X(Node, KESTREL_NODE, "node")                                                        \
    X(IntegerNode, KESTREL_INTEGER_NODE, "integer node")                                 \
    X(BooleanNode, KESTREL_BOOLEAN_NODE, "boolean node")                                 \
    X(CommandNode, KESTREL_COMMAND_NODE, "command node")                                 \
    X(FloatNode, KESTREL_FLOAT_NODE, "float node")                                       \
    X(StringNode, KESTREL_STRING_NODE, "string node")                                    \
    X(RegisterNode, KESTREL_REGISTER_NODE, "register node")                              \
    X(CategoryNode, KESTREL_CATEGORY_NODE, "category node")                              \
    X(EnumerationNode, KESTREL_ENUMERATION_NODE, "enumeration node")                     \
    X(EnumerationEntryNode, KESTREL_ENUMERATION_ENTRY_NODE, "enumeration entry node")

enum class HandleKind : uint8_t {
    None = 0,
#define KESTREL_LIB_KIND_ENUM(kind, type, text) kind,
    KESTREL_LIB_HANDLE_KINDS(KESTREL_LIB_KIND_ENUM)
#undef KESTREL_LIB_KIND_ENUM
};

template <class Handle>
struct HandleTraits;  // only the public handle types have a kind

#define KESTREL_LIB_KIND_TRAITS(kind_, type, text)            \
    template <>                                               \
    struct HandleTraits<type> {                               \
        static constexpr HandleKind kind = HandleKind::kind_; \
        static constexpr const char* name = text;             \
    };
KESTREL_LIB_HANDLE_KINDS(KESTREL_LIB_KIND_TRAITS)
#undef KESTREL_LIB_KIND_TRAITS

class HandleRegistry {
public:
    static HandleRegistry& Instance()
    {
        // Never destroyed: objects may still be released from other static destructors.
        static HandleRegistry* registry = new HandleRegistry;
        return *registry;
    }

    // The handle of the given kind for the object: the one it already has, or a new one.
    // One object may have handles of several kinds (a device is also a module and an
    // event-supporting module). The owner, when given, must be registered already; its
    // release releases the object too (a device takes its node maps, ports and nodes).
    template <class Handle>
    Handle HandleOf(const std::shared_ptr<Object>& object, const Object* owner = nullptr)
    {
        return FromValue<Handle>(ValueOf(HandleTraits<Handle>::kind, object, owner));
    }

    // The live object behind the handle, or null when the handle is null, released, of
    // another kind, not one of ours, or stands for an object of another type.
    //
    // Every call into the library resolves its handle, so each thread remembers its latest
    // lookups of each type, weakly; a release of any handle makes every thread forget them.
    template <class T, class Handle>
    std::shared_ptr<T> Find(Handle handle) const
    {
        struct Remembered {
            uint64_t value = 0;
            uint64_t generation = 0;
            std::weak_ptr<T> object;
        };
        thread_local Remembered remembered[kRememberedPerThread];
        const uint64_t value = ToValue(handle);
        Remembered& slot = remembered[(value >> 8) % kRememberedPerThread];
        const uint64_t generation = Generation();
        if (slot.value == value && slot.generation == generation) {
            if (std::shared_ptr<T> object = slot.object.lock()) {
                return object;
            }
        }
        std::shared_ptr<T> object = LookupAs<T>(HandleTraits<Handle>::kind, value);
        if (object) {
            slot.value = value;
            slot.generation = generation;
            slot.object = object;
        }
        return object;
    }

    // Find without the thread's remembered lookups, for callers that remember on their own.
    template <class T, class Handle>
    std::shared_ptr<T> FindUnremembered(Handle handle) const
    {
        return LookupAs<T>(HandleTraits<Handle>::kind, ToValue(handle));
    }

    // Releases the object behind the handle: all its handles, and everything it owns.
    // False when the handle was not live. The objects are destroyed after the table's lock
    // is given up, so that destructors may use the table.
    template <class Handle>
    bool Release(Handle handle)
    {
        return Remove(HandleTraits<Handle>::kind, ToValue(handle));
    }

    void ReleaseAll();

    // Changes whenever a handle is released: what was looked up under one value may be
    // remembered until it changes.
    uint64_t Generation() const noexcept { return generation_.load(std::memory_order_acquire); }

    size_t LiveHandles() const;

private:
    HandleRegistry() = default;

    template <class Handle>
    static uint64_t ToValue(Handle handle)
    {
        return static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    }
    template <class Handle>
    static Handle FromValue(uint64_t value)
    {
        return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(value));
    }

    // Handing out a handle an object already has is nearly as frequent as resolving one (every
    // node list, cast and entry), so each thread remembers the handles it handed out until any
    // handle is released. Slots pair an object's generic node handle with its other one.
    uint64_t ValueOf(HandleKind kind, const std::shared_ptr<Object>& object, const Object* owner)
    {
        struct HandedOut {
            const Object* object = nullptr;
            uint64_t value = 0;
            uint64_t generation = 0;
        };
        thread_local HandedOut handedOut[kHandedOutPerThread];
        const auto address = reinterpret_cast<std::uintptr_t>(object.get());
        HandedOut& slot = handedOut[((address >> 6) % (kHandedOutPerThread / 2)) * 2 + (kind != HandleKind::Node)];
        const uint64_t generation = Generation();
        if (slot.object == object.get() && slot.generation == generation &&
            static_cast<HandleKind>(slot.value & 0xFF) == kind) {
            return slot.value;
        }
        const uint64_t value = Add(kind, object, owner);
        if (value != 0) {
            slot = HandedOut{object.get(), value, generation};
        }
        return value;
    }
    uint64_t Add(HandleKind kind, const std::shared_ptr<Object>& object, const Object* owner);
    struct Entry;
    // The live entry of the handle; the caller holds the lock.
    const Entry* FindEntry(HandleKind kind, uint64_t value) const;
    // Casts under the lock, so that the result is the one reference taken.
    template <class T>
    std::shared_ptr<T> LookupAs(HandleKind kind, uint64_t value) const
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const Entry* entry = FindEntry(kind, value);
        T* typed = entry != nullptr ? dynamic_cast<T*>(entry->object.get()) : nullptr;
        return typed != nullptr ? std::shared_ptr<T>(entry->object, typed) : nullptr;
    }
    bool Remove(HandleKind kind, uint64_t value);

    struct Entry {
        HandleKind kind;
        std::shared_ptr<Object> object;
    };
    struct Record {
        std::shared_ptr<Object> object;
        const Object* owner = nullptr;
        std::vector<uint64_t> handles;
        std::vector<const Object*> owned;
    };

    static constexpr uint64_t kRememberedPerThread = 16;
    static constexpr uint64_t kHandedOutPerThread = 1024;

    mutable std::shared_mutex mutex_;
    // Counts the releases; changed under the lock, so that a lookup that read it before
    // taking the lock can never remember a handle released since.
    std::atomic<uint64_t> generation_{1};
    uint64_t nextSerial_ = 1;
    std::unordered_map<uint64_t, Entry> handles_;
    std::unordered_map<const Object*, Record> objects_;
};

// The failure of a handle that is not live.
template <class Handle>
KESTREL_RETURN_CODE FailUnresolved(Handle handle) noexcept
{
    if (handle == nullptr) {
        return Fail(KESTREL_RETURN_CODE_INVALID_HANDLE, "The given ", HandleTraits<Handle>::name, " handle is null.");
    }
    return Fail(KESTREL_RETURN_CODE_INVALID_HANDLE, "The given ", HandleTraits<Handle>::name,
                " handle is not valid: it was released or is not a handle of this kind.");
}

// Looks the handle up and sets the last error when it is not live.
template <class T, class Handle>
KESTREL_RETURN_CODE Resolve(Handle handle, std::shared_ptr<T>& object) noexcept
{
    try {
        object = HandleRegistry::Instance().Find<T>(handle);
    } catch (...) {
        object.reset();
    }
    return object ? KESTREL_RETURN_CODE_SUCCESS : FailUnresolved(handle);
}

// Callback registrations: unique for the life of the process and never 0, so that 0 can
// stand for "nothing registered" on the caller's side.
KESTREL_CALLBACK_HANDLE NewCallbackHandle() noexcept;

// Whether NewCallbackHandle has handed out this value. Unregistering such a handle never
// fails, even when its registration is already gone with its object.
bool IsIssuedCallbackHandle(KESTREL_CALLBACK_HANDLE handle) noexcept;

}  // namespace kestrel::lib
