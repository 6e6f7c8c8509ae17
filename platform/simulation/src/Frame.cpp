/*
 * Renders the simulated camera's frames into the host's buffer: a moving test pattern, followed by
 * chunk data if enabled. LayoutOf computes the sizes, and WriteFrame uses them to choose between
 * writing straight to the destination and going through a scratch buffer. WriteImage fills sample
 * tables, packs a few lines with Pack on first use and copies shifted pieces of them into the
 * rows. ChunkDataLength serves both the size calculation and the writing, which keeps the two in
 * step. The scratch buffer is per thread; nothing else outlives a call.
 */
#include "Frame.h"

#include <simulation/sim_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lysim {

namespace {

// Pixels per packing group; Bayer rows also need an even start for their colours.
size_t GroupPixels(Packing p)
{
    switch (p) {
        case Packing::P10:
        case Packing::G40:
            return 4;
        case Packing::P12:
        case Packing::G24:
            return 2;
        default:
            return 1;
    }
}

// Exact only for whole groups: at 10 bits, 4 pixels give 5 bytes, but a single pixel would round
// down to 1.
size_t GroupBytes(const PixelFormatInfo& f, size_t pixels)
{
    return pixels * static_cast<size_t>(f.bits) / 8;
}

// Colour index (0 red, 1 green, 2 blue) of a Bayer site.
int BayerColour(int sensor, size_t x, size_t row)
{
    const bool oddX = (x & 1) != 0, oddY = (row & 1) != 0;
    // GR starts with green, red on even rows and blue, green on odd ones.
    if (sensor == SIM_SENSOR_BAYER_GR)
        return oddY ? (oddX ? 1 : 2) : (oddX ? 0 : 1);
    // Every other sensor value is laid out as red, green over green, blue.
    return oddY ? (oddX ? 2 : 1) : (oddX ? 1 : 0);
}

// A mono format on a colour sensor is not Bayer; WriteImage then uses the green table for all its
// pixels.
bool IsBayer(const FrameSettings& s)
{
    return s.sensor != SIM_SENSOR_MONO && s.format.packing != Packing::RGB8 && s.format.packing != Packing::BGR8 &&
           std::strncmp(s.format.name, "Bayer", 5) == 0;
}

// Expects one sample per pixel, or three for the RGB formats, already cut to the format's depth.
// Grouped packings write whole groups only and leave out a remainder.
void Pack(const PixelFormatInfo& f, const uint16_t* v, size_t pixels, uint8_t* out)
{
    switch (f.packing) {
        case Packing::U8:
            for (size_t i = 0; i < pixels; ++i)
                out[i] = static_cast<uint8_t>(v[i]);
            break;
        case Packing::U16:
            for (size_t i = 0; i < pixels; ++i) {
                out[2 * i] = static_cast<uint8_t>(v[i]);
                out[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
            }
            break;
        case Packing::RGB8:
        case Packing::BGR8:
            for (size_t i = 0; i < 3 * pixels; ++i)
                out[i] = static_cast<uint8_t>(v[i]);
            break;
        case Packing::P10:
            // Samples follow each other without gaps, lowest bits first: 0x3FF, 0, 0, 0 becomes FF
            // 03 00 00 00.
            for (size_t g = 0; g < pixels / 4; ++g, v += 4, out += 5) {
                out[0] = static_cast<uint8_t>(v[0]);
                out[1] = static_cast<uint8_t>((v[0] >> 8) | ((v[1] & 0x3F) << 2));
                out[2] = static_cast<uint8_t>((v[1] >> 6) | ((v[2] & 0x0F) << 4));
                out[3] = static_cast<uint8_t>((v[2] >> 4) | ((v[3] & 0x03) << 6));
                out[4] = static_cast<uint8_t>(v[3] >> 2);
            }
            break;
        case Packing::P12:
            // The same scheme with 12 bits: 0xABC, 0x123 becomes BC 3A 12.
            for (size_t g = 0; g < pixels / 2; ++g, v += 2, out += 3) {
                out[0] = static_cast<uint8_t>(v[0]);
                out[1] = static_cast<uint8_t>((v[0] >> 8) | ((v[1] & 0x0F) << 4));
                out[2] = static_cast<uint8_t>(v[1] >> 4);
            }
            break;
        case Packing::G40:
            // The upper 8 bits of each sample get a byte of their own and the fifth byte collects
            // the low pairs: 0x3FF, 0, 0, 0 becomes FF 00 00 00 03.
            for (size_t g = 0; g < pixels / 4; ++g, v += 4, out += 5) {
                for (int i = 0; i < 4; ++i)
                    out[i] = static_cast<uint8_t>(v[i] >> 2);
                out[4] = static_cast<uint8_t>((v[0] & 3) | ((v[1] & 3) << 2) | ((v[2] & 3) << 4) | ((v[3] & 3) << 6));
            }
            break;
        case Packing::G24:
            // Upper bytes first, then both low nibbles: 0xABC, 0x123 becomes AB 12 3C.
            for (size_t g = 0; g < pixels / 2; ++g, v += 2, out += 3) {
                out[0] = static_cast<uint8_t>(v[0] >> 4);
                out[1] = static_cast<uint8_t>(v[1] >> 4);
                out[2] = static_cast<uint8_t>((v[0] & 0x0F) | ((v[1] & 0x0F) << 4));
            }
            break;
    }
}

void PutInt(uint8_t* out, uint64_t value, size_t length, bool bigEndian)
{
    // The value 0x0102 in 4 bytes gives 00 00 01 02 big-endian and 02 01 00 00 little-endian.
    for (size_t i = 0; i < length; ++i)
        out[bigEndian ? length - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes the pixel rows. Every row is a shifted copy of one of a few precomputed
// lines, so a frame costs little more than copying its bytes.
size_t WriteImage(const FrameSettings& s, uint64_t frameId, size_t rows, uint8_t* dst)
{
    const PixelFormatInfo& f = s.format;
    const bool bayer = IsBayer(s);
    const bool rgb = f.packing == Packing::RGB8 || f.packing == Packing::BGR8;
    const size_t group = std::max<size_t>(GroupPixels(f.packing), bayer ? 2 : 1);
    const size_t width = static_cast<size_t>(s.width);
    // A row may start up to 255 pixels into a line, so 256 extra pixels always leave a full width
    // to copy.
    const size_t lineLength = width + 256;
    const size_t rowBytes = GroupBytes(f, width);

    // Sample tables per colour: the 8-bit pattern widened to 12 bits by replication,
    // scaled by the scene and cut to the format's depth.
    uint16_t table[3][256];
    for (int c = 0; c < 3; ++c) {
        for (uint32_t p = 0; p < 256; ++p) {
            // Replication maps the ends exactly: 0 stays 0 and 255 becomes 4095, where a plain
            // shift would stop at 4080.
            const double linear = static_cast<double>((p << 4) | (p >> 4)) * s.gain[c];
            // Clipped before the cast, so a high gain saturates: pattern value 200 widens to 3212,
            // and a gain of 2 gives 6424, stored as 4095.
            const uint32_t v = static_cast<uint32_t>(std::min(4095.0, std::floor(linear + 0.5)));
            table[c][p] = static_cast<uint16_t>(v >> (12 - f.depth));
        }
    }
    const int step = s.reverseX ? -1 : 1;
    std::vector<uint16_t> samples(lineLength * (rgb ? 3 : 1));
    std::vector<std::vector<uint8_t>> lines(2 * group);
    // Builds a packed line on first use and returns the stored one afterwards; an empty vector
    // means not built yet. Parity matters only for Bayer, where even and odd rows differ in
    // colour.
    auto line = [&](size_t parity, size_t phase) -> const uint8_t* {
        std::vector<uint8_t>& bytes = lines[parity * group + phase];
        if (!bytes.empty())
            return bytes.data();
        for (size_t j = 0; j < lineLength; ++j) {
            // The mask also wraps negative values when reversed: phase 1 at j = 3 gives -2, which
            // becomes 254.
            const size_t p = static_cast<size_t>((static_cast<int64_t>(phase) + step * static_cast<int64_t>(j)) & 0xFF);
            if (rgb) {
                const bool bgr = f.packing == Packing::BGR8;
                samples[3 * j] = table[bgr ? 2 : 0][p];
                samples[3 * j + 1] = table[1][p];
                samples[3 * j + 2] = table[bgr ? 0 : 2][p];
            } else {
                samples[j] = table[bayer ? BayerColour(s.sensor, j, parity) : 1][p];
            }
        }
        bytes.resize(GroupBytes(f, lineLength));
        Pack(f, samples.data(), lineLength, bytes.data());
        return bytes.data();
    };

    const int64_t firstX = s.offsetX + (s.reverseX ? s.width - 1 : 0);
    // The rows repeat every 256 lines: write those once, then copy them in growing blocks.
    const size_t period = 256;
    for (size_t y = 0; y < std::min(rows, period); ++y) {
        const int64_t sensorY =
            s.offsetY + (s.reverseY ? s.height - 1 - static_cast<int64_t>(y) : static_cast<int64_t>(y));
        // The pattern value of the row's first pixel: sensor column plus sensor row plus frame id,
        // modulo 256. It therefore moves by one step per frame.
        const size_t shift = static_cast<size_t>((static_cast<uint64_t>(firstX + sensorY) + frameId) & 0xFF);
        const size_t phase = shift % group;
        // The start must fall on a group boundary, as packed pixels cannot be split; the phase
        // makes up the rest. With group 4 and shift 10, phase is 2 and start 8, and 2 + 8 = 10.
        // Reversed, start is 248, and 2 - 248 wraps to 10 as well.
        const size_t start = s.reverseX ? ((256 + phase - shift) & 0xFF) : shift - phase;
        const uint8_t* source = line(bayer ? (y & 1) : 0, phase) + GroupBytes(f, start);
        std::memcpy(dst + y * rowBytes, source, rowBytes);
    }
    for (size_t done = period; done < rows;) {
        // Never more than what is already written, so source and target cannot overlap. For 1000
        // rows the blocks are 256 and then 488, after 256 rows written above.
        const size_t block = std::min(done, rows - done);
        std::memcpy(dst + done * rowBytes, dst, block * rowBytes);
        done += block;
    }
    return rows * rowBytes;
}

}  // namespace

size_t ChunkDataLength(uint32_t id)
{
    switch (id) {
        case kChunkIdTimestamp:
        case kChunkIdFrameId:
        case kChunkIdLineInfo:
            return 8;
        default:
            return 4;
    }
}

FrameLayout LayoutOf(const FrameSettings& s)
{
    FrameLayout l;
    l.imageBytes = GroupBytes(s.format, static_cast<size_t>(s.width)) * static_cast<size_t>(s.height);
    l.payloadBytes = l.imageBytes;
    if (s.chunkMode || s.chunkOnly) {
        // Each chunk ends in an 8-byte trailer, the image included. Time stamp and width chunks
        // together add 8 + 16 + 12 = 36 bytes to the image.
        l.payloadBytes += 8;
        for (uint32_t id : s.chunks)
            l.payloadBytes += ChunkDataLength(id) + 8;
    }
    return l;
}

FrameResult WriteFrame(const FrameSettings& s, uint64_t frameId, uint64_t timestampNs, bool incomplete,
                       int32_t incompleteLines, uint8_t* dst, size_t capacity)
{
    const FrameLayout layout = LayoutOf(s);
    FrameResult r;
    thread_local std::vector<uint8_t> scratch;
    uint8_t* out = dst;
    // A buffer too small for the whole payload gets the frame by way of scratch, so the writers
    // below need no bounds checks of their own. Only the part that fits is copied at the end.
    if (capacity < layout.payloadBytes) {
        scratch.resize(layout.payloadBytes);
        out = scratch.data();
    }
    // A negative line count means half the height: 240 of 480 rows. Others are limited to the
    // height.
    const int64_t incompleteRows = incompleteLines < 0 ? s.height / 2 : std::min<int64_t>(incompleteLines, s.height);
    const size_t rows = static_cast<size_t>(incomplete ? incompleteRows : s.height);
    size_t at = WriteImage(s, frameId, rows, out);
    r.deliveredHeight = rows;
    // With chunkOnly the image bytes are written all the same, as the content of the image chunk,
    // but are not reported as an image.
    r.imagePresent = !s.chunkOnly;
    const bool chunked = s.chunkMode || s.chunkOnly;
    // An incomplete frame carries no chunks, so its filled size ends with the last row written.
    if (chunked && !incomplete) {
        r.hasChunks = true;
        // The trailer follows its data, and the entry records where the data starts, not the
        // trailer.
        auto trailer = [&](uint32_t id, size_t start, size_t length) {
            PutInt(out + at, id, 4, s.bigEndian);
            PutInt(out + at + 4, length, 4, s.bigEndian);
            at += 8;
            r.chunks.push_back({id, start, length});
        };
        trailer(kChunkIdImage, 0, layout.imageBytes);
        for (uint32_t id : s.chunks) {
            const size_t start = at, length = ChunkDataLength(id);
            // Clears the bytes that line info leaves unset and gives an unknown id a value of
            // zero.
            std::memset(out + at, 0, length);
            switch (id) {
                case kChunkIdWidth:
                    PutInt(out + at, static_cast<uint64_t>(s.width), 4, s.bigEndian);
                    break;
                case kChunkIdHeight:
                    PutInt(out + at, static_cast<uint64_t>(s.height), 4, s.bigEndian);
                    break;
                case kChunkIdPixelFormat:
                    PutInt(out + at, static_cast<uint64_t>(s.format.code), 4, s.bigEndian);
                    break;
                case kChunkIdTimestamp:
                    PutInt(out + at, timestampNs, 8, s.bigEndian);
                    break;
                case kChunkIdFrameId:
                    PutInt(out + at, frameId, 8, s.bigEndian);
                    break;
                case kChunkIdLineInfo: {
                    // Read by the host in its own byte order: line count at byte 2, first line at byte 6.
                    const uint16_t count = s.lineCount != 0 ? s.lineCount : static_cast<uint16_t>(s.height);
                    const uint16_t first = s.lineCount != 0 ? s.lineFirst : 0;
                    std::memcpy(out + at + 2, &count, 2);
                    std::memcpy(out + at + 6, &first, 2);
                    break;
                }
                default:
                    break;
            }
            at += length;
            trailer(id, start, length);
        }
    }
    r.filled = at;
    if (out != dst) {
        r.filled = std::min(at, capacity);
        std::memcpy(dst, out, r.filled);
        // A chunk counts only if its data and trailer both fit into the buffer; a partly copied
        // one is dropped from the list.
        r.chunks.erase(std::remove_if(r.chunks.begin(), r.chunks.end(),
                                      [&](const ChunkEntry& c) { return c.offset + c.length + 8 > capacity; }),
                       r.chunks.end());
        r.hasChunks = !r.chunks.empty();
        // imageBytes / height is the size of a row: 100000 bytes hold 156 full rows of 640. The
        // max avoids a division by zero.
        r.deliveredHeight = std::min(r.deliveredHeight, capacity / std::max<size_t>(1, layout.imageBytes / s.height));
    }
    return r;
}

}  // namespace lysim
