/*
 * Turns a node type number into its name by array position, so the order matters: 3 gives Float,
 * and numbers outside 0 to 8 give an empty string.
 */
#include "liblumeyard/FeatureRole.h"

#include <array>

namespace liblumeyard {

std::string nodeTypeName(int nodeType)
{
    static const std::array<const char*, 9> names = {"Integer",  "Boolean",  "Command",     "Float",           "String",
                                                     "Register", "Category", "Enumeration", "EnumerationEntry"};
    if (nodeType < 0 || nodeType >= static_cast<int>(names.size())) {
        return {};
    }
    return names[static_cast<size_t>(nodeType)];
}

}  // namespace liblumeyard
