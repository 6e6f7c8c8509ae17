#pragma once

namespace libtarn::Modules {

// The GigE network back-end.
struct Backend {};

}  // namespace libtarn::Modules
