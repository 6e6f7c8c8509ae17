// KESTREL_NodeMap_UpdateChunkNodes / UpdateEventNodes: the chunk and event values of a node
// map come from the buffer or event attached last.
#include "../Streams.h"
#include "NodeCall.h"

using kestrel::lib::BufferObject;
using kestrel::lib::EventObject;
using kestrel::lib::Need;
using kestrel::lib::NodeMapObject;

namespace {

// Resolves the map before the buffer or event, so when both handles are bad the map's error is
// returned. The two shared pointers keep both objects alive until body returns, even if another
// thread releases a handle meanwhile. T cannot be deduced from the arguments, so callers name it.
template <class Handle, class T, class Body>
KESTREL_RETURN_CODE WithMapAnd(kestrel::lib::CallSite& site, KESTREL_NODE_MAP map, Handle handle, Body&& body) noexcept
{
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<NodeMapObject> object;
        if (auto code = kestrel::lib::Resolve(map, object)) {
            return code;
        }
        std::shared_ptr<T> source;
        if (auto code = kestrel::lib::Resolve(handle, source)) {
            return code;
        }
        // Turns an engine error thrown by body into a return code.
        return kestrel::lib::GuardEngine([&] { return body(object->Map(), *source); });
    });
}

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_UpdateChunkNodes(KESTREL_NODE_MAP node_map,
                                                                          KESTREL_BUFFER buffer)
{
    KESTREL_NODE_SITE();
    return WithMapAnd<KESTREL_BUFFER, BufferObject>(
        site, node_map, buffer, [](kestrel_genapi::NodeMap& map, BufferObject& object) -> KESTREL_RETURN_CODE {
            std::vector<std::pair<uint64_t, std::string>> chunks;
            // The map says which chunk ids it needs, and copies of just those are fetched. On
            // failure the map is left as it was, with its earlier chunks still attached.
            if (auto code = object.ChunkBytes(map.ChunkIds(), chunks)) {
                return code;
            }
            map.AttachChunks(chunks);
            return KESTREL_RETURN_CODE_SUCCESS;
        });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_UpdateEventNodes(KESTREL_NODE_MAP node_map,
                                                                          KESTREL_EVENT event)
{
    KESTREL_NODE_SITE();
    return WithMapAnd<KESTREL_EVENT, EventObject>(
        site, node_map, event, [](kestrel_genapi::NodeMap& map, EventObject& object) -> KESTREL_RETURN_CODE {
            // An event without an id matches no node, so the call succeeds and leaves the map
            // unchanged.
            if (object.HasId()) {
                map.AttachEvent(object.Id(), object.Value());
            }
            return KESTREL_RETURN_CODE_SUCCESS;
        });
}

}  // extern "C"
