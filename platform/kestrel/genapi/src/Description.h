#pragma once

#include <string>
#include <string_view>

namespace kestrel_genapi {

// The XML text of a description given as plain XML or as a zip archive holding one
// ".xml" file. Throws Error(InvalidArgument) for a damaged or ambiguous archive.
std::string DescriptionXml(std::string_view description);

}  // namespace kestrel_genapi
