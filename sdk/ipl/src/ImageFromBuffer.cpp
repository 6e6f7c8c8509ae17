/*
 * Builds an Image over memory that a camera buffer already holds, without copying pixels.
 * ImageFromBuffer picks the path: a buffer with an image takes the geometry from the buffer and,
 * if present, its line-info chunk; otherwise the geometry comes from chunk nodes of the remote
 * device and the pixels from the first chunk. Both paths end in ConstructOver, which compares the
 * bytes available with the bytes the image needs before the library gets the pointer.
 */
#include "kestrel/ipl/ImageFromBuffer.h"

#include <string>

#include "BufferRegion.h"
#include "kestrel/core/Buffer.h"
#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/ipl/Exception.h"

namespace kestrel::ipl {

namespace {

// A chunk node is not available while the buffer lacks its chunk.
template <class T>
std::shared_ptr<T> ChunkNode(kestrel::core::NodeMap& nodeMap, const std::string& name)
{
    auto node = nodeMap.LookupNode<T>(name);
    if (node->AccessStatus() == kestrel::core::nodes::NodeAccessStatus::NotAvailable) {
        throw kestrel::core::InvalidCastException("Buffer has no " + name + ".");
    }
    return node;
}

Image ConstructOver(uint32_t code, void* data, uint64_t size, uint64_t width, uint64_t height)
{
    // Size checks are the library's as well; asking first keeps one exception family.
    const uint64_t needed = PixelFormat(code).StorageSize(detail::PixelCount(width, height));
    // PixelCount has already refused empty and overflowing dimensions. Mono8 at 640 x 480 needs
    // 307200 bytes; a larger size is accepted.
    if (size < needed) {
        throw kestrel::core::InvalidCastException("The buffer's image data (" + std::to_string(size) +
                                                  " bytes) is smaller than its image (" + std::to_string(needed) +
                                                  " bytes).");
    }
    KESTREL_IPL_IMAGE handle = nullptr;
    CallAndCheckReturnCode(
        [&] { return KESTREL_IPL_Image_ConstructFromBuffer(code, data, size, width, height, &handle); });
    return Image(handle);
}

Image FromImageData(kestrel::core::Buffer& buffer)
{
    detail::LineInfo lineInfo;
    bool hasLineInfo = false;
    if (buffer.HasChunks()) {
        for (const auto& chunk : buffer.Chunks()) {
            if (chunk->ID() == KESTREL_CHUNK_ID_LINE_INFO) {
                lineInfo = detail::ReadLineInfo(chunk->BasePtr(), chunk->Size());
                hasLineInfo = true;
                // Only the first line-info chunk counts.
                break;
            }
        }
    }
    // Keeps the low 32 bits, the width of the codes PixelFormat takes.
    const auto code = static_cast<uint32_t>(buffer.PixelFormat() & 0xFFFFFFFFu);
    const uint64_t width = buffer.Width();
    // With line info the region covers only the named lines, so its height, not the buffer's, goes
    // into the image; the width stays the same.
    const detail::ImageRegion region = detail::RegionOfImage(buffer.Size(), buffer.ImageOffset(), code, width,
                                                             buffer.Height(), hasLineInfo ? &lineInfo : nullptr);
    auto* base = static_cast<uint8_t*>(buffer.BasePtr());
    // Checked before the offset is added, since the sum would no longer show that the base was
    // null.
    if (base == nullptr) {
        throw kestrel::core::InvalidCastException("The buffer has no memory.");
    }
    return ConstructOver(code, base + region.offset, region.size, width, region.height);
}

Image FromChunkData(const std::shared_ptr<kestrel::core::Buffer>& buffer)
{
    if (buffer->PayloadType() != KESTREL_PAYLOAD_TYPE_CHUNK_DATA) {
        throw kestrel::core::InvalidCastException("Buffer has no image data and no chunks.");
    }
    const auto device = buffer->ParentDataStream()->ParentDevice();
    const auto nodeMaps = device->RemoteDevice()->NodeMaps();
    if (nodeMaps.empty()) {
        throw kestrel::core::InvalidCastException("Buffer's remote device has no node map.");
    }
    const auto& nodeMap = nodeMaps.front();
    // The chunk nodes belong to the device's node map, not to the buffer, so this must run before
    // any of them is read; otherwise they need not describe this buffer.
    nodeMap->UpdateChunkNodes(buffer);

    using kestrel::core::nodes::EnumerationNode;
    using kestrel::core::nodes::IntegerNode;
    const uint64_t width =
        detail::ChunkDimension(ChunkNode<IntegerNode>(*nodeMap, "ChunkWidth")->Value(0), "ChunkWidth");
    const uint64_t height =
        detail::ChunkDimension(ChunkNode<IntegerNode>(*nodeMap, "ChunkHeight")->Value(0), "ChunkHeight");
    const auto entry = ChunkNode<EnumerationNode>(*nodeMap, "ChunkPixelFormat")->CurrentEntry(0);
    if (!entry) {
        throw kestrel::core::InvalidCastException("Buffer's ChunkPixelFormat has no current entry.");
    }
    const int64_t format = entry->Value();
    // Going through uint64_t lets the mask work on an unsigned value.
    const auto code = static_cast<uint32_t>(static_cast<uint64_t>(format) & 0xFFFFFFFFu);

    const auto chunks = buffer->Chunks();
    if (chunks.empty()) {
        throw kestrel::core::InvalidCastException("Buffer has no chunks.");
    }
    const auto& first = chunks.front();
    const uint64_t size = first->Size();
    const uint64_t expected = PixelFormat(code).StorageSize(detail::PixelCount(width, height));
    // ConstructOver makes the same comparison; doing it here first lets the message name the first
    // chunk.
    if (size < expected) {
        throw kestrel::core::InvalidCastException("The buffer's first chunk's size (" + std::to_string(size) +
                                                  ") is smaller than the expected data size (" +
                                                  std::to_string(expected) + ").");
    }
    return ConstructOver(code, first->BasePtr(), size, width, height);
}

}  // namespace

Image ImageFromBuffer(const std::shared_ptr<kestrel::core::Buffer>& buffer)
{
    // A null pointer throws InvalidArgumentException, which sets it apart from unfit buffer
    // contents, reported as InvalidCastException.
    if (!buffer) {
        throw kestrel::core::InvalidArgumentException("The given buffer is a nullptr!");
    }
    if (buffer->HasImage()) {
        return FromImageData(*buffer);
    }
    return FromChunkData(buffer);
}

}  // namespace kestrel::ipl
