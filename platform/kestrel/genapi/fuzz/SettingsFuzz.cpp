// A description and a settings file: the store of what the device holds, a load of the
// input's file, and a load of the stored one.
#include "FuzzInput.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestrel_genapi::fuzz;
    const auto [pattern, rest] = SplitPattern({reinterpret_cast<const char*>(data), size});
    const auto [description, settings] = SplitAtNul(rest);
    auto map = TryCreate(std::make_shared<PatternPort>(pattern), description);
    if (!map)
        return 0;
    std::ostringstream stored;
    Tolerate([&] { map->Store(stored); });
    std::istringstream given{std::string(settings)};
    Tolerate([&] { map->Load(given); });
    std::istringstream again(stored.str());
    Tolerate([&] { map->Load(again); });
    return 0;
}
