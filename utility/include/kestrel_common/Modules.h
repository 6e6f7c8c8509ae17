#pragma once

// Module tags of the acquisition library: empty types used only as template arguments.
namespace kestrel_common::Modules {

struct ImageAcquisition {};
struct Device {};
struct NodeMap {};

}  // namespace kestrel_common::Modules
