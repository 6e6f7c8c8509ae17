#pragma once

#include <functional>
#include <memory>

namespace crumbix {

// A registration that lasts as long as its handle: releasing or destroying the handle ends it.
class CallbackHandle {
public:
    virtual ~CallbackHandle() = default;
    virtual void Release() = 0;
};

// The registered function. Deliveries hold it only through short-lived strong references,
// so dropping the handle's reference destroys it (and its captures) at once, or when a
// delivery that is running at that moment returns.
template <typename Arg>
class CallbackRef {
public:
    using Function = std::function<void(Arg)>;

    explicit CallbackRef(Function function) : function_(std::move(function)) {}

    const Function& Get() const noexcept { return function_; }

private:
    Function function_;
};

template <typename Arg>
class TCallbackHandle final : public CallbackHandle {
public:
    explicit TCallbackHandle(std::shared_ptr<CallbackRef<Arg>> ref) : ref_(std::move(ref)) {}

    TCallbackHandle(const TCallbackHandle&) = delete;
    TCallbackHandle& operator=(const TCallbackHandle&) = delete;

    ~TCallbackHandle() override = default;

    // Takes no lock; the reference counts are atomic.
    void Release() override { ref_.reset(); }

private:
    std::shared_ptr<CallbackRef<Arg>> ref_;
};

}  // namespace crumbix
