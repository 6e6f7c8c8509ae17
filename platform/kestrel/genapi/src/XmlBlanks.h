#pragma once

#include <string>
#include <string_view>

namespace kestrel_genapi {

// The document without the blank text between its elements. A pretty-printed description
// holds a blank run beside nearly every element, and ArvGc makes a DOM node of each: a
// quarter of a large camera's open went to nodes nobody reads. The blank content of an
// element that has no child element stays, as does everything inside markup; comments,
// CDATA, processing instructions and the blanks beside them are copied as they are. A
// document with a document type, an xml:space attribute or a multi-byte encoding without
// ASCII bytes is returned unchanged, as is everything from a point the scan cannot follow.
std::string WithoutBlanksBetweenElements(std::string_view xml);

}  // namespace kestrel_genapi
