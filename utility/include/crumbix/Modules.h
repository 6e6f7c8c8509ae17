#pragma once

#include <cstdint>

#include "kestrel_common/Modules.h"
#include "liblumeyard/Modules.h"
#include "libtarn/Modules.h"

namespace crumbix {

namespace Modules {

// The utility library itself.
struct Default {};

}  // namespace Modules

// What each module tag stands for: its channel word and, for modules that throw
// through MakeModuleException, its module id and whether failures go to the debug output.
template <typename ModuleTag>
struct ModuleTraits;

template <>
struct ModuleTraits<liblumeyard::Modules::Camera> {
    static constexpr const char* kChannel = "liblumeyard_Camera";
    static constexpr std::uint16_t kId = 2001;
    static constexpr bool kDebugOutput = false;
};

template <>
struct ModuleTraits<kestrel_common::Modules::ImageAcquisition> {
    static constexpr const char* kChannel = "kestrel_common_ImgAcq";
    static constexpr std::uint16_t kId = 2005;
    static constexpr bool kDebugOutput = false;
};

// The device module throws nothing through a factory, so it has no id.
template <>
struct ModuleTraits<kestrel_common::Modules::Device> {
    static constexpr const char* kChannel = "kestrel_common_TrDev";
};

template <>
struct ModuleTraits<kestrel_common::Modules::NodeMap> {
    static constexpr const char* kChannel = "kestrel_common_NodeMap";
    static constexpr std::uint16_t kId = 2014;
    static constexpr bool kDebugOutput = false;
};

template <>
struct ModuleTraits<Modules::Default> {
    static constexpr const char* kChannel = "crumbix_Default";
    static constexpr std::uint16_t kId = 3000;
    static constexpr bool kDebugOutput = false;
};

template <>
struct ModuleTraits<libtarn::Modules::Backend> {
    static constexpr const char* kChannel = "libwox_Backend";
    static constexpr std::uint16_t kId = 10002;
    static constexpr bool kDebugOutput = true;
};

}  // namespace crumbix
