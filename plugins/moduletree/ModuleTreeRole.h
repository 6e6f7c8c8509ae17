// The item roles through which the dock reads a module row's key, kind and state.
#pragma once

namespace ModuleTreeRole {

enum Role {
    KeyRole = 257,
    TypeRole = 258,
    // Writable: set with one entry of the access-status refresh.
    AccessStatusRole = 259,
    GevIpInvalidRole = 260,
    IsOpenRole = 261,
    RestrictedAccessRole = 262,
    TlTypeRole = 263,
};

}  // namespace ModuleTreeRole
