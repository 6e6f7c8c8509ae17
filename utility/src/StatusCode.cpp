#include "crumbix/StatusCode.h"

#include <map>

namespace crumbix::conversion {

namespace {

const std::map<StatusCode, std::string>& NameTable()
{
    // Built once on first use; read-only afterwards, so lookups need no lock.
    static const std::map<StatusCode, std::string> table{
        {StatusCode::Success, "Success"},
        {StatusCode::Error, "Error"},
        {StatusCode::NotInitialized, "NotInitialized"},
        {StatusCode::NotImplemented, "NotImplemented"},
        {StatusCode::ResourceInUse, "ResourceInUse"},
        {StatusCode::AccessDenied, "AccessDenied"},
        {StatusCode::InvalidHandle, "InvalidHandle"},
        {StatusCode::InvalidId, "InvalidId"},
        {StatusCode::NoData, "NoData"},
        {StatusCode::InvalidParameter, "InvalidParameter"},
        {StatusCode::Io, "Io"},
        {StatusCode::Timeout, "Timeout"},
        {StatusCode::Abort, "Abort"},
        {StatusCode::InvalidBuffer, "InvalidBuffer"},
        {StatusCode::NotAvailable, "NotAvailable"},
        {StatusCode::InvalidAddress, "InvalidAddress"},
        {StatusCode::BufferTooSmall, "BufferToSmall"},
        {StatusCode::InvalidIndex, "InvalidIndex"},
        {StatusCode::ParsingChunkData, "ParsingChunkData"},
        {StatusCode::InvalidValue, "InvalidValue"},
        {StatusCode::ResourceExhausted, "ResourceExhausted"},
        {StatusCode::OutOfMemory, "OutOfMemory"},
        {StatusCode::Busy, "Busy"},
        {StatusCode::CustomId, "CustomId"},
    };
    return table;
}

}  // namespace

std::string StatusToText(const StatusCode& status)
{
    const auto& table = NameTable();
    const auto it = table.find(status);
    std::string text = it != table.end() ? it->second : std::string("Unknown");
    text += '[';
    text += std::to_string(static_cast<std::int32_t>(status));
    text += ']';
    return text;
}

}  // namespace crumbix::conversion
