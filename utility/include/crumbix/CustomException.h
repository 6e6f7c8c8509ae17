#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "crumbix/DebugOutput.h"
#include "crumbix/Modules.h"
#include "crumbix/StatusCode.h"
#include "libtarn/backend/FormatTableRow.h"

namespace crumbix {

// An exception carrying a status code; what() reads "error: type=" + status text + text.
template <typename StatusT, std::string (*ToText)(const StatusT&)>
class BasicCustomException : public std::runtime_error {
public:
    BasicCustomException(StatusT status, const std::string& text)
        : std::runtime_error("error: type=" + ToText(status) + text), status_(status)
    {
    }

    StatusT Status() const noexcept { return status_; }

private:
    StatusT status_;
};

// Adds the throwing module's id, the throw location and the plain text. The location
// is kept for reports but never shown by what().
template <typename StatusT, std::string (*ToText)(const StatusT&)>
class BasicCustomModuleException : public BasicCustomException<StatusT, ToText> {
public:
    BasicCustomModuleException(StatusT status, std::uint16_t moduleId, const std::string& location,
                               const std::string& text)
        : BasicCustomException<StatusT, ToText>(status, ", module_id=" + std::to_string(moduleId) + ", txt=" + text),
          moduleId_(moduleId),
          location_(location),
          text_(text)
    {
    }

    std::uint16_t ModuleId() const noexcept { return moduleId_; }
    const std::string& Location() const noexcept { return location_; }
    const std::string& Text() const noexcept { return text_; }

private:
    std::uint16_t moduleId_;
    std::string location_;
    std::string text_;
};

using CustomException = BasicCustomException<StatusCode, &conversion::StatusToText>;
using CustomModuleException = BasicCustomModuleException<StatusCode, &conversion::StatusToText>;

// Location text of a throw site: the qualified function name, "()@" and the line.
inline std::string MakeLocation(const char* qualifiedFunction, int line)
{
    return std::string(qualifiedFunction) + "()@" + std::to_string(line);
}

// The exception a module throws; the caller throws the result at once.
template <typename ModuleTag>
CustomModuleException MakeModuleException(StatusCode status, const std::string& location, const std::string& text)
{
    using Traits = ModuleTraits<ModuleTag>;
    if constexpr (Traits::kDebugOutput) {
        debug::Write(libtarn::backend::FormatTableRow(
            "Exception (status=" + conversion::StatusToText(status) + ", location=" + location + ", txt=" + text + ")",
            Traits::kChannel, 0));
    }
    return CustomModuleException(status, Traits::kId, location, text);
}

}  // namespace crumbix
