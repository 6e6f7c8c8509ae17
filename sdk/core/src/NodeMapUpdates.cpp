/*
 * Refreshes the chunk or event nodes of a node map from a buffer or an event, refusing a null one
 * before the library is called.
 */
#include "NullBuffer.h"
#include "kestrel/core/Buffer.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/Event.h"
#include "kestrel/core/NodeMap.h"

namespace kestrel::core {

void NodeMap::UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer)
{
    detail::RefuseNullBuffer(buffer);
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_UpdateChunkNodes(handle_, buffer->BufferHandle()); });
}

// The event is only borrowed: the const reference leaves ownership with the caller.
void NodeMap::UpdateEventNodes(const std::unique_ptr<Event>& event)
{
    if (!event) {
        throw InvalidArgumentException("The given event is a nullptr!");
    }
    CallAndCheckReturnCode([&] { return KESTREL_NodeMap_UpdateEventNodes(handle_, event->EventHandle()); });
}

}  // namespace kestrel::core
