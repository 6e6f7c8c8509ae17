// A description, plain or zipped, over a device memory the input decides; every node read.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestrel_genapi::fuzz;
    const auto [pattern, description] = SplitPattern({reinterpret_cast<const char*>(data), size});
    if (auto map = TryCreate(std::make_shared<PatternPort>(pattern), description))
        ReadEveryNode(*map);
    return 0;
}
