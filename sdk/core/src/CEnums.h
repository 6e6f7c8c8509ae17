// The binding's enumerations carry the C interface's numbers and pass to and from it by a
// plain cast; these checks keep the lists from drifting apart.
#pragma once

#include <cstdint>

#include "kestrel/core/DeviceAccessStatus.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

template <class E>
constexpr bool Numbered(E value, int32_t number)
{
    return static_cast<int32_t>(value) == number;
}

static_assert(Numbered(DeviceAccessStatus::ReadWrite, KESTREL_DEVICE_ACCESS_STATUS_READ_WRITE));
static_assert(Numbered(DeviceAccessStatus::ReadOnly, KESTREL_DEVICE_ACCESS_STATUS_READ_ONLY));
static_assert(Numbered(DeviceAccessStatus::NoAccess, KESTREL_DEVICE_ACCESS_STATUS_NO_ACCESS));
static_assert(Numbered(DeviceAccessStatus::Busy, KESTREL_DEVICE_ACCESS_STATUS_BUSY));
static_assert(Numbered(DeviceAccessStatus::OpenReadWrite, KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_WRITE));
static_assert(Numbered(DeviceAccessStatus::OpenReadOnly, KESTREL_DEVICE_ACCESS_STATUS_OPEN_READ_ONLY));
static_assert(Numbered(DeviceAccessStatus::Custom, KESTREL_DEVICE_ACCESS_STATUS_CUSTOM));

static_assert(Numbered(DeviceAccessType::ReadOnly, KESTREL_DEVICE_ACCESS_TYPE_READ_ONLY));
static_assert(Numbered(DeviceAccessType::Control, KESTREL_DEVICE_ACCESS_TYPE_CONTROL));
static_assert(Numbered(DeviceAccessType::Exclusive, KESTREL_DEVICE_ACCESS_TYPE_EXCLUSIVE));

}  // namespace kestrel::core
