// A description with chunk and event ports, and the data attached to every window: the
// first eight bytes of the data name the event.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestrel_genapi::fuzz;
    const auto [pattern, rest] = SplitPattern({reinterpret_cast<const char*>(data), size});
    const auto [description, windowData] = SplitAtNul(rest);
    auto map = TryCreate(std::make_shared<PatternPort>(pattern), description);
    if (!map)
        return 0;
    const std::string bytes(windowData);
    std::vector<std::pair<uint64_t, std::string>> chunks;
    for (uint64_t id : map->ChunkIds())
        chunks.emplace_back(id, bytes);
    map->AttachChunks(chunks);
    uint64_t event = 0;
    std::memcpy(&event, bytes.data(), std::min(bytes.size(), sizeof event));
    map->AttachEvent(event, bytes);
    ReadEveryNode(*map);
    map->AttachChunks({});
    ReadEveryNode(*map);
    return 0;
}
