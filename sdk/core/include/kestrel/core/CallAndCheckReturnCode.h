// The one checked call through which every camera SDK function is called (the
// Destruct releases excepted). A failed call throws the kestrel::core exception of the
// calling thread's last error, with the text
//   "Error-Code: " code " (" code name ") | Error-Description: " SDK description
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrel/core/Exceptions.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

namespace detail {
// Reads the calling thread's last error in two calls and throws its exception. Kept out
// of line so that the success path of every call site stays a call and a compare.
[[noreturn]] void ThrowLastError();
}  // namespace detail

// Runs `call` once; it makes one SDK call and returns its code. A 0 returns at once:
// nothing is read, allocated or built. Any other code throws by the last error, also when
// the last error reads 0 (a failure must never pass as a success). What `call` throws
// passes through unchanged.
//
// The callers' closures capture by reference a std::function holding the SDK call and the
// variables it reads or fills:
//   CallAndCheckReturnCode([&] { return execute(); });                    // no argument
//   CallAndCheckReturnCode([&] { return getCount(&count); });             // one out-value
//   CallAndCheckReturnCode([&] { return getText(buffer.data(), &size); });  // buffer and size
//   CallAndCheckReturnCode([&] { return getInfo(&type, data, &size); });  // buffer information
template <class Call>
inline void CallAndCheckReturnCode(Call&& call)
{
    if (call() != KESTREL_RETURN_CODE_SUCCESS) {
        detail::ThrowLastError();
    }
}

// Direct byte-vector forms: the SDK function is called with the vector's data and size.
// A read fills the pre-sized vector; on failure the vector keeps its size and contents as
// far as the checked call goes.
using RegisterNodeWriteFunction = KESTREL_RETURN_CODE (*)(KESTREL_REGISTER_NODE, const void*, size_t);
using RegisterNodeReadFunction = KESTREL_RETURN_CODE (*)(KESTREL_REGISTER_NODE, int32_t, void*, size_t);
using PortReadFunction = KESTREL_RETURN_CODE (*)(KESTREL_PORT, uint64_t, void*, size_t);
using PortWriteFunction = KESTREL_RETURN_CODE (*)(KESTREL_PORT, uint64_t, const void*, size_t);

inline void CallAndCheckReturnCode(RegisterNodeWriteFunction write, KESTREL_REGISTER_NODE node,
                                   const std::vector<uint8_t>& data)
{
    CallAndCheckReturnCode([&] { return write(node, data.data(), data.size()); });
}

inline void CallAndCheckReturnCode(RegisterNodeReadFunction read, KESTREL_REGISTER_NODE node, int32_t cachePolicy,
                                   std::vector<uint8_t>& data)
{
    CallAndCheckReturnCode([&] { return read(node, cachePolicy, data.data(), data.size()); });
}

inline void CallAndCheckReturnCode(PortReadFunction read, KESTREL_PORT port, uint64_t address,
                                   std::vector<uint8_t>& data)
{
    CallAndCheckReturnCode([&] { return read(port, address, data.data(), data.size()); });
}

inline void CallAndCheckReturnCode(PortWriteFunction write, KESTREL_PORT port, uint64_t address,
                                   const std::vector<uint8_t>& data)
{
    CallAndCheckReturnCode([&] { return write(port, address, data.data(), data.size()); });
}

// The four SDK functions that take byte vectors (ordinals 358, 356, 348, 349).
inline void WriteRegisterNode(KESTREL_REGISTER_NODE node, const std::vector<uint8_t>& data)
{
    CallAndCheckReturnCode(&KESTREL_RegisterNode_Write, node, data);
}

inline void ReadRegisterNode(KESTREL_REGISTER_NODE node, std::vector<uint8_t>& data,
                             int32_t cachePolicy = KESTREL_CACHE_POLICY_DEFAULT)
{
    CallAndCheckReturnCode(&KESTREL_RegisterNode_Read, node, cachePolicy, data);
}

inline void ReadPort(KESTREL_PORT port, uint64_t address, std::vector<uint8_t>& data)
{
    CallAndCheckReturnCode(&KESTREL_Port_Read, port, address, data);
}

inline void WritePort(KESTREL_PORT port, uint64_t address, const std::vector<uint8_t>& data)
{
    CallAndCheckReturnCode(&KESTREL_Port_Write, port, address, data);
}

}  // namespace kestrel::core
