// Two-call texts of one handle, and the ID of a module descriptor.
#pragma once

#include <cstddef>
#include <string>

#include "kestrel/core/Module.h"
#include "kestrel/core/QueryString.h"
#include "kestrel/kestrel.h"

namespace kestrel::core::detail {

template <class Handle>
std::string ReadText(KESTREL_RETURN_CODE (*get)(Handle, char*, size_t*), Handle handle)
{
    return QueryString([get, handle](char* text, size_t* size) { return get(handle, text, size); });
}

// One value out: a handle cast, a count, a flag, a number.
template <class Out, class Handle>
Out ReadValue(KESTREL_RETURN_CODE (*get)(Handle, Out*), Handle handle)
{
    Out value{};
    CallAndCheckReturnCode([&] { return get(handle, &value); });
    return value;
}

// The ID that the library's lost notifications report.
inline std::string DescriptorID(ModuleDescriptor& descriptor)
{
    return ReadText(&KESTREL_ModuleDescriptor_GetID, descriptor.ModuleDescriptorHandle());
}

}  // namespace kestrel::core::detail
