/*
 * Issues, finds and releases tagged numeric handles. One mutex guards two maps: handles_ leads
 * from a value to its object, objects_ from an object to its handles, owner and owned objects. Add
 * fills both, and Remove takes an object and all it owns out of both, advancing the generation
 * that the per-thread lookups in the header compare against. Callback handles come from a separate
 * atomic counter and never enter the table.
 */
#include "HandleRegistry.h"

namespace kestrel::lib {
namespace {

// High byte makes the value a non-canonical address: a caller that dereferences a handle
// faults at once instead of reading some other memory.
constexpr uint64_t kTag = uint64_t{0xC5} << 56;
constexpr uint64_t kTagMask = uint64_t{0xFF} << 56;
// 48 bits of serial fill the space between the kind in the low byte and the tag in the high byte.
constexpr uint64_t kMaxSerial = (uint64_t{1} << 48) - 1;

uint64_t Encode(HandleKind kind, uint64_t serial)
{
    // Kind 1 with serial 1 gives 0xC500000000000101.
    return kTag | (serial << 8) | static_cast<uint64_t>(kind);
}

HandleKind KindOf(uint64_t value)
{
    return static_cast<HandleKind>(value & 0xFF);
}

}  // namespace

uint64_t HandleRegistry::Add(HandleKind kind, const std::shared_ptr<Object>& object, const Object* owner)
{
    if (!object || kind == HandleKind::None) {
        return 0;
    }
    // Most calls hand out a handle the object already has: look for it without excluding readers.
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto found = objects_.find(object.get());
        if (found != objects_.end()) {
            for (uint64_t value : found->second.handles) {
                if (KindOf(value) == kind) {
                    return value;
                }
            }
        }
    }
    // Another thread may have registered the object or this kind between the two locks, so both
    // are checked again.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    auto [found, isNew] = objects_.try_emplace(object.get());
    Record& record = found->second;
    // The owner is recorded only at first registration; a later call with a different owner
    // changes nothing.
    if (isNew) {
        record.object = object;
        auto ownerRecord = owner != nullptr ? objects_.find(owner) : objects_.end();
        if (ownerRecord != objects_.end() && owner != object.get()) {
            record.owner = owner;
            ownerRecord->second.owned.push_back(object.get());
        }
    }
    for (uint64_t value : record.handles) {
        if (KindOf(value) == kind) {
            return value;
        }
    }
    if (nextSerial_ > kMaxSerial) {
        throw std::bad_alloc();
    }
    // Serials are never reused, so a released handle cannot come to stand for a later object.
    const uint64_t value = Encode(kind, nextSerial_++);
    handles_.emplace(value, Entry{kind, object});
    record.handles.push_back(value);
    return value;
}

const HandleRegistry::Entry* HandleRegistry::FindEntry(HandleKind kind, uint64_t value) const
{
    if ((value & kTagMask) != kTag || KindOf(value) != kind) {
        return nullptr;
    }
    auto found = handles_.find(value);
    if (found == handles_.end() || found->second.kind != kind) {
        return nullptr;
    }
    return &found->second;
}

bool HandleRegistry::Remove(HandleKind kind, uint64_t value)
{
    std::vector<std::shared_ptr<Object>> released;  // destroyed after the lock is given up
    std::unique_lock<std::shared_mutex> lock(mutex_);
    auto entry = handles_.find(value);
    if (entry == handles_.end() || entry->second.kind != kind) {
        return false;
    }
    generation_.fetch_add(1, std::memory_order_acq_rel);
    const Object* root = entry->second.object.get();
    auto rootRecord = objects_.find(root);
    // Unlink the root from an owner that stays alive; its list would otherwise keep an address
    // that a new object may later occupy.
    if (rootRecord != objects_.end() && rootRecord->second.owner != nullptr) {
        auto ownerRecord = objects_.find(rootRecord->second.owner);
        if (ownerRecord != objects_.end()) {
            auto& owned = ownerRecord->second.owned;
            owned.erase(std::remove(owned.begin(), owned.end(), root), owned.end());
        }
    }
    // Walks the ownership tree without recursion. Owned objects need no unlinking, since their
    // owner's record goes too.
    std::vector<const Object*> pending{root};
    while (!pending.empty()) {
        const Object* current = pending.back();
        pending.pop_back();
        auto record = objects_.find(current);
        if (record == objects_.end()) {
            continue;
        }
        for (uint64_t handle : record->second.handles) {
            handles_.erase(handle);
        }
        // Must precede the erase, which destroys the owned list.
        pending.insert(pending.end(), record->second.owned.begin(), record->second.owned.end());
        released.push_back(std::move(record->second.object));
        objects_.erase(record);
    }
    lock.unlock();
    for (const auto& object : released) {
        object->OnReleased();
    }
    return true;
}

// nextSerial_ is kept, so handles from before stay invalid afterwards.
void HandleRegistry::ReleaseAll()
{
    std::unordered_map<uint64_t, Entry> handles;
    std::unordered_map<const Object*, Record> objects;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        generation_.fetch_add(1, std::memory_order_acq_rel);
        handles.swap(handles_);
        objects.swap(objects_);
    }
    for (const auto& entry : objects) {
        entry.second.object->OnReleased();
    }
}

// Counts handles, not objects: an object with handles of three kinds counts three times.
size_t HandleRegistry::LiveHandles() const
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return handles_.size();
}

namespace {
std::atomic<KESTREL_CALLBACK_HANDLE> nextCallbackHandle{1};
}

KESTREL_CALLBACK_HANDLE NewCallbackHandle() noexcept
{
    return nextCallbackHandle.fetch_add(1, std::memory_order_relaxed);
}

bool IsIssuedCallbackHandle(KESTREL_CALLBACK_HANDLE handle) noexcept
{
    // After three calls the counter is 4, so 1 to 3 count as issued and 4 does not.
    return handle != KESTREL_CALLBACK_HANDLE_NONE && handle < nextCallbackHandle.load(std::memory_order_relaxed);
}

}  // namespace kestrel::lib
