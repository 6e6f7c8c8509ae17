// Two-call reads of the camera SDK's texts: the first call reports the size with the
// terminating NUL, the second fills a zero-filled buffer of that size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrel/core/CallAndCheckReturnCode.h"

namespace kestrel::core {

// `query(char* text, size_t* size)` makes one SDK call and returns its code.
template <class Query>
std::string QueryString(Query&& query)
{
    size_t size = 0;
    CallAndCheckReturnCode([&] { return query(static_cast<char*>(nullptr), &size); });
    // A size of 0 cannot even hold the NUL; there is no text to fetch.
    if (size == 0) {
        return {};
    }
    std::vector<char> buffer(size, '\0');
    size_t filled = size;
    CallAndCheckReturnCode([&] { return query(buffer.data(), &filled); });
    // Cut at the first NUL: a text that shrank between the calls leaves no NULs behind.
    const auto end = std::find(buffer.begin(), buffer.end() - 1, '\0');
    return std::string(buffer.begin(), end);
}

// `count(uint64_t* n)` and `element(uint64_t index, char* text, size_t* size)`.
template <class Count, class Element>
std::vector<std::string> QueryStrings(Count&& count, Element&& element)
{
    uint64_t n = 0;
    CallAndCheckReturnCode([&] { return count(&n); });
    std::vector<std::string> strings;
    for (uint64_t index = 0; index < n; ++index) {
        strings.push_back(QueryString([&](char* text, size_t* size) { return element(index, text, size); }));
    }
    return strings;
}

}  // namespace kestrel::core
