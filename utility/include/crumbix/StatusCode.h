#pragma once

#include <cstdint>
#include <string>

namespace crumbix {

// Status codes shared by the support libraries; every CustomException carries one.
enum class StatusCode : std::int32_t {
    Success = 0,
    Error = -1001,
    NotInitialized = -1002,
    NotImplemented = -1003,
    ResourceInUse = -1004,
    AccessDenied = -1005,
    InvalidHandle = -1006,
    InvalidId = -1007,
    NoData = -1008,
    InvalidParameter = -1009,
    Io = -1010,
    Timeout = -1011,
    Abort = -1012,
    InvalidBuffer = -1013,
    NotAvailable = -1014,
    InvalidAddress = -1015,
    BufferTooSmall = -1016,  // its text keeps the historical spelling "BufferToSmall"
    InvalidIndex = -1017,
    ParsingChunkData = -1018,
    InvalidValue = -1019,
    ResourceExhausted = -1020,
    OutOfMemory = -1021,
    Busy = -1022,
    CustomId = -10000,
};

namespace conversion {

// "Name[code]", or "Unknown[code]" for a value outside the table. Accepts any 32-bit value.
std::string StatusToText(const StatusCode& status);

}  // namespace conversion
}  // namespace crumbix
