#pragma once

namespace liblumeyard::Modules {

// The core library's camera module (conversion of images into toolkit images).
struct Camera {};

}  // namespace liblumeyard::Modules
