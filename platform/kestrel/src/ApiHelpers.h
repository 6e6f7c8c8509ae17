// The shapes most exported functions share: resolve the handle, then one query, cast,
// registration or release.
#pragma once

#include <memory>
#include <string>

#include "CallSite.h"
#include "HandleRegistry.h"
#include "Notifications.h"
#include "Output.h"

namespace kestrel::lib {

template <class T, class Handle, class Body>
KESTREL_RETURN_CODE WithObject(Handle handle, Body&& body)
{
    std::shared_ptr<T> object;
    if (auto code = Resolve(handle, object)) {
        return code;
    }
    return body(*object);
}

// A two-call string: get(object, value) produces the text.
template <class T, class Handle, class Get>
KESTREL_RETURN_CODE StringOf(Handle handle, char* text, size_t* size, Get&& get)
{
    return WithObject<T>(handle, [&](T& object) -> KESTREL_RETURN_CODE {
        if (auto code = RequirePointer(size, "size")) {
            return code;
        }
        std::string value;
        if (auto code = get(object, value)) {
            return code;
        }
        return WriteString(value, text, size);
    });
}

// A single value out: get(object, value).
template <class T, class Handle, class Value, class Get>
KESTREL_RETURN_CODE ValueOf(Handle handle, Value* out, const char* argument, Get&& get)
{
    return WithObject<T>(handle, [&](T& object) -> KESTREL_RETURN_CODE {
        if (auto code = RequirePointer(out, argument)) {
            return code;
        }
        Value value{};
        if (auto code = get(object, value)) {
            return code;
        }
        *out = value;
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// The same object seen as another kind; the same handle on every call.
template <class T, class Target, class Handle>
KESTREL_RETURN_CODE CastTo(Handle handle, Target* out)
{
    std::shared_ptr<T> object;
    if (auto code = Resolve(handle, object)) {
        return code;
    }
    if (auto code = RequirePointer(out, "module")) {
        return code;
    }
    *out = HandleRegistry::Instance().HandleOf<Target>(object);
    return KESTREL_RETURN_CODE_SUCCESS;
}

template <class T, class Handle, class Function>
KESTREL_RETURN_CODE RegisterOn(Handle handle, Function function, void* context, KESTREL_CALLBACK_HANDLE* out,
                               Notifications<Function> T::*list)
{
    std::shared_ptr<T> object;
    if (auto code = Resolve(handle, object)) {
        return code;
    }
    if (function == nullptr) {
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The argument 'callback' is a null pointer.");
    }
    if (auto code = RequirePointer(out, "handle")) {
        return code;
    }
    *out = ((*object).*list).Add(function, context);
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Never fails for a handle the library issued: a registration that went with its
// object (released, or the library closed) is already gone.
template <class T, class Handle, class Function>
KESTREL_RETURN_CODE UnregisterOn(Handle handle, KESTREL_CALLBACK_HANDLE callback, Notifications<Function> T::*list)
{
    if (!IsIssuedCallbackHandle(callback)) {
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The callback handle was not issued by this library.");
    }
    if (auto object = HandleRegistry::Instance().Find<T>(handle)) {
        ((*object).*list).Remove(callback);
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

// A *_Destruct: releases the handle and everything the object owns.
template <class Handle>
KESTREL_RETURN_CODE ReleaseHandle(Handle handle)
{
    if (!HandleRegistry::Instance().Release(handle)) {
        return Fail(KESTREL_RETURN_CODE_INVALID_HANDLE, "The given ", HandleTraits<Handle>::name,
                    " handle is not valid: it was released or is not a handle of this kind.");
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

}  // namespace kestrel::lib
