#pragma once

#include <exception>
#include <string>

#include "crumbix/CustomException.h"
#include "crumbix/Modules.h"
#include "crumbix/log/Journal.h"
#include "kestrel_common/DebugStream.h"

namespace crumbix {

namespace detail {

// Fixed location of the report itself, used for exceptions that carry none of their own.
template <typename ModuleTag>
struct HandlerLocation;

template <>
struct HandlerLocation<kestrel_common::Modules::ImageAcquisition> {
    static constexpr const char* kPrefix =
        "crumbix::ExceptionModule<struct kestrel_common::Modules::ImageAcquisition>::HandleException()@";
};

template <>
struct HandlerLocation<kestrel_common::Modules::Device> {
    static constexpr const char* kPrefix =
        "crumbix::ExceptionModule<struct kestrel_common::Modules::Device>::HandleException()@";
};

}  // namespace detail

// Turns the exception being handled into one level-4 journal line on the module's channel.
template <typename ModuleTag>
class ExceptionModule {
public:
    // Call from a catch block. Outside one it does nothing. Exceptions that are neither
    // CustomException nor std::exception are not reported and keep propagating.
    static void HandleException(const std::string& location)
    {
        const std::exception_ptr current = std::current_exception();
        if (!current) {
            return;
        }
        const std::string channel = ModuleTraits<ModuleTag>::kChannel;
        const std::string prefix = detail::HandlerLocation<ModuleTag>::kPrefix;
        try {
            std::rethrow_exception(current);
        } catch (const CustomModuleException& e) {
            Trace(location, e);
            Report(e.what(), "Exception(M)", channel, e.Location(), static_cast<std::int32_t>(e.Status()));
        } catch (const CustomException& e) {
            Trace(location, e);
            Report(e.what(), "Exception(U)", channel, prefix + "62", static_cast<std::int32_t>(e.Status()));
        } catch (const std::exception& e) {
            Trace(location, e);
            Report(e.what(), "Exception(S)", channel, prefix + "51", static_cast<std::int32_t>(StatusCode::Error));
        }
    }

private:
    static void Trace(const std::string& location, const std::exception& e)
    {
        kestrel_common::DebugStream(ModuleTraits<ModuleTag>::kChannel)
            << "CATCHED EXCEPTION! location=" << location << "  e.what()=" << e.what();
    }

    static void Report(const char* what, const char* title, const std::string& channel,
                       const std::string& entryLocation, std::int32_t code)
    {
        log::Journal::Instance().Log(what, title, channel, entryLocation, log::Level::Exception, code);
    }
};

}  // namespace crumbix
