#include "NodeMapObject.h"

#include <algorithm>

namespace kestrel::lib {
namespace {

// Which dispatcher holds a callback handle, so that unregistering works from the handle
// alone: after the node or its node map was released, and after close.
class CallbackDirectory {
public:
    static CallbackDirectory& Instance()
    {
        static CallbackDirectory* directory = new CallbackDirectory;  // outlives static destructors
        return *directory;
    }
    void Add(KESTREL_CALLBACK_HANDLE id, const std::weak_ptr<ChangeDispatcher>& dispatcher)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.emplace(id, dispatcher);
    }
    std::shared_ptr<ChangeDispatcher> Find(KESTREL_CALLBACK_HANDLE id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(id);
        return found == entries_.end() ? nullptr : found->second.lock();
    }
    void Forget(const std::vector<KESTREL_CALLBACK_HANDLE>& ids)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto id : ids) {
            entries_.erase(id);
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<KESTREL_CALLBACK_HANDLE, std::weak_ptr<ChangeDispatcher>> entries_;
};

}  // namespace

// ---- ChangeDispatcher ---------------------------------------------------------------

ChangeDispatcher::~ChangeDispatcher()
{
    std::vector<KESTREL_CALLBACK_HANDLE> ids;
    for (const auto& registration : registrations_) {
        ids.push_back(registration.id);
    }
    CallbackDirectory::Instance().Forget(ids);
    if (thread_.joinable()) {
        thread_.detach();  // only reached when Stop was never called; the thread holds no reference
    }
}

KESTREL_CALLBACK_HANDLE ChangeDispatcher::Add(kestrel_genapi::NodeIndex node, uint64_t since, KESTREL_NODE handle,
                                              KESTREL_NODE_CHANGED_CALLBACK callback, void* context)
{
    const KESTREL_CALLBACK_HANDLE id = NewCallbackHandle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) {
            throw std::logic_error("the node map is being released");
        }
        registrations_.push_back(Registration{id, node, since, handle, callback, context});
        if (!thread_.joinable()) {
            // The thread keeps the dispatcher alive until it ends, so that Stop may detach it.
            thread_ = std::thread([self = shared_from_this()] { self->Run(); });
            threadId_ = thread_.get_id();
        }
    }
    CallbackDirectory::Instance().Add(id, weak_from_this());
    return id;
}

void ChangeDispatcher::Remove(KESTREL_CALLBACK_HANDLE id)
{
    std::unique_lock<std::mutex> lock(mutex_);
    registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                        [id](const Registration& r) { return r.id == id; }),
                         registrations_.end());
    const auto self = std::this_thread::get_id();
    if (self != threadId_ && lockOwner_->load() != self) {
        idle_.wait(lock, [&] { return running_ != id; });
    }
}

void ChangeDispatcher::Post(const std::vector<kestrel_genapi::NodeMap::Change>& changed)
{
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& change : changed) {
            const bool heard = std::any_of(registrations_.begin(), registrations_.end(),
                                           [&change](const Registration& r) { return r.Hears(change); });
            if (!heard) {
                continue;
            }
            const auto [queued, isNew] = queued_.emplace(change.node, change.serial);
            queued->second = std::max(queued->second, change.serial);
            if (isNew) {
                queue_.push_back(change.node);
                added = true;
            }
        }
    }
    if (added) {
        wake_.notify_one();
    }
}

void ChangeDispatcher::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        thread.swap(thread_);
    }
    wake_.notify_all();
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // a callback released its own node map; the loop ends when it returns
    } else {
        thread.join();
    }
}

void ChangeDispatcher::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
        if (stopped_) {
            return;
        }
        const kestrel_genapi::NodeIndex node = queue_.front();
        queue_.pop_front();
        const auto queued = queued_.find(node);
        const kestrel_genapi::NodeMap::Change change{node, queued->second};
        queued_.erase(queued);
        std::vector<KESTREL_CALLBACK_HANDLE> due;
        for (const auto& registration : registrations_) {
            if (registration.Hears(change)) {
                due.push_back(registration.id);
            }
        }
        for (auto id : due) {
            // Looked up again: an earlier callback of this round may have removed it.
            auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                      [id](const Registration& r) { return r.id == id; });
            if (stopped_ || found == registrations_.end()) {
                continue;
            }
            const Registration call = *found;
            running_ = id;
            lock.unlock();
            try {
                call.callback(call.handle, call.context);
            } catch (...) {
                // A C callback that throws has nowhere to report to.
            }
            lock.lock();
            running_ = KESTREL_CALLBACK_HANDLE_NONE;
            idle_.notify_all();
        }
    }
}

// ---- NodeMapObject ------------------------------------------------------------------

std::shared_ptr<NodeMapObject> NodeMapObject::Create(std::shared_ptr<kestrel_genapi::Port> port,
                                                     std::string_view description)
{
    std::shared_ptr<NodeMapObject> object(new NodeMapObject);
    object->map_ = kestrel_genapi::NodeMap::Create(std::move(port), description);
    const size_t count = object->map_->NodeCount();
    object->nodes_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto index = static_cast<kestrel_genapi::NodeIndex>(i);
        object->nodes_.push_back(std::make_shared<NodeObject>(object, index, object->map_->Type(index)));
    }
    object->dispatcher_ = std::make_shared<ChangeDispatcher>(object->lockOwner_);
    object->map_->SetChangeListener(
        [dispatcher = object->dispatcher_](const std::vector<kestrel_genapi::NodeMap::Change>& changed) {
            dispatcher->Post(changed);
        });
    return object;
}

NodeMapObject::~NodeMapObject()
{
    if (dispatcher_) {
        dispatcher_->Stop();
    }
    if (map_) {
        map_->SetChangeListener({});
    }
}

void NodeMapObject::OnReleased() noexcept
{
    if (dispatcher_) {
        dispatcher_->Stop();
    }
}

namespace {

// The node maps this thread holds locked, each kept alive by its own lock until unlocked.
// A thread rarely holds more than one; those beyond the slots are simply not listed.
struct HeldMaps {
    static constexpr size_t kSlots = 4;
    const NodeMapObject* maps[kSlots] = {};
};
thread_local HeldMaps held;

void Hold(const NodeMapObject* map) noexcept
{
    for (const NodeMapObject*& slot : held.maps) {
        if (slot == nullptr) {
            slot = map;
            return;
        }
    }
}

void LetGo(const NodeMapObject* map) noexcept
{
    for (const NodeMapObject*& slot : held.maps) {
        if (slot == map) {
            slot = nullptr;
        }
    }
}

}  // namespace

bool IsHeldByThisThread(const NodeMapObject* map) noexcept
{
    for (const NodeMapObject* slot : held.maps) {
        if (slot == map) {
            return true;
        }
    }
    return false;
}

void NodeMapObject::Lock()
{
    map_->Lock();
    if (lockDepth_++ == 0) {
        lockedSelf_ = shared_from_this();
        lockOwner_->store(std::this_thread::get_id());
        Hold(this);
    }
}

uint64_t NodeMapObject::Unlock()
{
    if (lockOwner_->load() != std::this_thread::get_id()) {
        throw kestrel_genapi::Error(kestrel_genapi::ErrorCode::InvalidArgument,
                                    "The node map is not locked by this thread.");
    }
    std::shared_ptr<NodeMapObject> self;  // may be the last reference: dropped after the unlock
    const uint64_t remaining = --lockDepth_;
    if (remaining == 0) {
        LetGo(this);
        lockOwner_->store(std::thread::id());
        self.swap(lockedSelf_);
    }
    map_->Unlock();
    return remaining;
}

KESTREL_CALLBACK_HANDLE NodeMapObject::AddCallback(kestrel_genapi::NodeIndex node, KESTREL_NODE handle,
                                                   KESTREL_NODE_CHANGED_CALLBACK callback, void* context)
{
    // Under the lock, so that no change falls between the state taken and the registration.
    kestrel_genapi::NodeMapGuard guard(*map_);
    try {
        map_->Watch(node);
    } catch (const kestrel_genapi::Error&) {
        // A node that cannot be read now is still followed from its next change on.
    }
    return dispatcher_->Add(node, map_->ChangeSerial(), handle, callback, context);
}

KESTREL_NODE_MAP RegisterNodeMap(const std::shared_ptr<NodeMapObject>& map, const Object* owner)
{
    return HandleRegistry::Instance().HandleOf<KESTREL_NODE_MAP>(map, owner);
}

void UnregisterChangedCallback(KESTREL_CALLBACK_HANDLE id)
{
    // Forgotten only after the removal: a second unregister meanwhile waits the same way.
    if (auto dispatcher = CallbackDirectory::Instance().Find(id)) {
        dispatcher->Remove(id);
    }
    CallbackDirectory::Instance().Forget({id});
}

}  // namespace kestrel::lib
