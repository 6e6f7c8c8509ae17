// The C notifications of one library handle: a manager per kind, and the records of the
// kinds that carry nothing but the callback.
#pragma once

#include <memory>
#include <utility>

#include "kestrel/core/CCallbackManager.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/kestrel.h"

namespace kestrel::core::detail {

// Keeps an argument out of deduction: the trampolines are noexcept, the library's
// callback types are not, and lambdas are not std::function.
template <class T>
struct NonDeducedType {
    using type = T;
};
template <class T>
using NonDeduced = typename NonDeducedType<T>::type;

// A manager whose registrations hand `trampoline` to the library for `handle`.
template <class Record, class Handle, class Callback>
std::unique_ptr<CCallbackManager<Record>> MakeCallbackManager(
    Handle handle, KESTREL_RETURN_CODE (*registerCallback)(Handle, Callback, void*, KESTREL_CALLBACK_HANDLE*),
    NonDeduced<Callback> trampoline, KESTREL_RETURN_CODE (*unregisterCallback)(Handle, KESTREL_CALLBACK_HANDLE))
{
    return std::make_unique<CCallbackManager<Record>>(
        [handle, registerCallback, trampoline](void* context) {
            KESTREL_CALLBACK_HANDLE registered = KESTREL_CALLBACK_HANDLE_NONE;
            CallAndCheckReturnCode([&] { return registerCallback(handle, trampoline, context, &registered); });
            return registered;
        },
        [handle, unregisterCallback](KESTREL_CALLBACK_HANDLE registered) {
            CallAndCheckReturnCode([&] { return unregisterCallback(handle, registered); });
        });
}

// For destructors, one manager at a time: a failure in one must not leave another's
// registrations behind.
template <class Record>
void UnregisterAllQuietly(CCallbackManager<Record>& manager) noexcept
{
    try {
        manager.UnregisterAll();
    } catch (...) {
    }
}

template <class Callback>
void RequireCallback(const Callback& callback)
{
    if (!callback) {
        throw InvalidArgumentException("The given callback is empty!");
    }
}

// For records that carry nothing but the callback.
template <class Record>
KESTREL_CALLBACK_HANDLE RegisterCallback(CCallbackManager<Record>& manager,
                                         NonDeduced<decltype(Record::callback)> callback)
{
    RequireCallback(callback);
    auto record = std::make_unique<Record>();
    record->callback = std::move(callback);
    return manager.Register(std::move(record));
}

}  // namespace kestrel::core::detail
