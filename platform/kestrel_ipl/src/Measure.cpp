// Histograms and pixel lines: read-only measurements of an image.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Samples.h"

// Filled completely by the constructor and only read by the getters after that. Each channel has
// one bin per possible sample value, so 256 bins at 8 bits and 4096 at 12.
struct KESTREL_IPL_HISTOGRAM_T {
    static constexpr std::uint32_t kMagic = 0x48495331u;
    std::uint32_t magic = kMagic;
    std::uint32_t pixelFormat = 0;
    std::uint64_t pixelCount = 0;
    std::vector<std::uint64_t> sums;               // per channel
    std::vector<std::vector<std::uint64_t>> bins;  // per channel
};

// Holds copies of the samples, so it does not depend on the image once it is built.
struct KESTREL_IPL_PIXEL_LINE_T {
    static constexpr std::uint32_t kMagic = 0x4c494e31u;
    std::uint32_t magic = kMagic;
    std::uint32_t pixelFormat = 0;
    std::uint32_t orientation = 0;
    // The row of a horizontal line, the column of a vertical one.
    std::uint64_t coordinate = 0;
    std::vector<std::vector<std::uint32_t>> values;  // per channel
};

namespace kestrel_ipl {

static bool IsValid(const KESTREL_IPL_HISTOGRAM_T* histogram)
{
    return histogram && histogram->magic == KESTREL_IPL_HISTOGRAM_T::kMagic;
}

static bool IsValid(const KESTREL_IPL_PIXEL_LINE_T* line)
{
    return line && line->magic == KESTREL_IPL_PIXEL_LINE_T::kMagic;
}

namespace {

// Counts samples of type T with one pass over the image per channel. The caller must have sized
// the bins to maxValue + 1 zeroed entries for each channel.
template <typename T>
void Count(const std::uint8_t* data, std::uint64_t pixels, std::uint32_t channels, std::uint32_t maxValue,
           KESTREL_IPL_HISTOGRAM_T& histogram)
{
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint64_t* bins = histogram.bins[c].data();
        std::uint64_t sum = 0;
        // With three channels of 16-bit words, channel 2 starts at byte 4 and moves on 6 bytes a
        // pixel.
        const std::uint8_t* p = data + c * sizeof(T);
        for (std::uint64_t i = 0; i < pixels; ++i, p += channels * sizeof(T)) {
            T v;
            // Reads a word at any alignment, which a cast pointer could not do.
            std::memcpy(&v, p, sizeof v);
            // A 16-bit word can hold more than the format's depth: at 12 bits a stored 5000 counts
            // in bin 4095 and adds 4095 to the sum. Without the limit it would index past the
            // bins.
            const std::uint32_t value = std::min<std::uint32_t>(v, maxValue);
            ++bins[value];
            sum += value;
        }
        histogram.sums[c] = sum;
    }
}

// Mono8 and Bayer8, the common case: four partial tables break the store-to-load
// dependency on runs of equal values. Their 32-bit counters are folded into the 64-bit
// bins before they could overflow.
void CountBytes(const std::uint8_t* data, std::uint64_t pixels, KESTREL_IPL_HISTOGRAM_T& histogram)
{
    // Even if every pixel of a chunk raised the same counter, it would reach only 2^30, well below
    // the 32-bit limit.
    constexpr std::uint64_t kChunk = std::uint64_t(1) << 30;
    std::vector<std::uint32_t> partial(4 * 256);
    std::uint64_t* bins = histogram.bins[0].data();
    for (std::uint64_t start = 0; start < pixels; start += kChunk) {
        const std::uint64_t end = std::min(pixels, start + kChunk);
        // The bins already hold the earlier chunks, so counters left standing would be added a
        // second time.
        std::fill(partial.begin(), partial.end(), 0u);
        std::uint32_t* p = partial.data();
        std::uint64_t i = start;
        // Four pixels of value 7 raise the counters 7, 263, 519 and 775 once each, instead of
        // raising one counter four times in a row.
        for (; i + 4 <= end; i += 4) {
            ++p[data[i]];
            ++p[256 + data[i + 1]];
            ++p[512 + data[i + 2]];
            ++p[768 + data[i + 3]];
        }
        // At most three pixels are left, and only in the last chunk, since the chunk size is a
        // multiple of 4. Any of the tables would do for them, as all four are added up below.
        for (; i < end; ++i) {
            ++p[data[i]];
        }
        for (std::uint32_t v = 0; v < 256; ++v) {
            // Widening the first term makes the whole addition 64-bit. The result is added to the
            // bins, so they must be zero when the function is entered.
            bins[v] += std::uint64_t(p[v]) + p[256 + v] + p[512 + v] + p[768 + v];
        }
    }
    // Derived from the finished bins, which saves an addition per pixel: ten pixels of 3 and two
    // of 200 give 10 * 3 + 2 * 200 = 430.
    std::uint64_t sum = 0;
    for (std::uint32_t v = 0; v < 256; ++v) {
        sum += bins[v] * v;
    }
    histogram.sums[0] = sum;
}

// One step of the interleaved count: 2 * Tables pixels, pixel k counted into partial table
// k % Tables of its channel. Each sample is a byte load straight into a table index, two
// instructions a sample, and neighbouring pixels of one colour, which are often equal, go to
// different tables instead of waiting on each other's stores.
template <std::uint32_t Channels, std::uint32_t Tables, std::size_t... K>
inline void CountStep(const std::uint8_t* at, std::uint32_t* tables, std::index_sequence<K...>)
{
    ((++tables[(K / Channels % Tables) * Channels * 256 + (K % Channels) * 256 + at[K]]), ...);
}

// RGB8, BGR8, RGBa8 and the like in one pass over the interleaved bytes; the generic count
// would pass over the image once per channel.
template <std::uint32_t Channels>
void CountInterleavedBytes(const std::uint8_t* data, std::uint64_t pixels, KESTREL_IPL_HISTOGRAM_T& histogram)
{
    // A step takes six pixels, so each table gets two of them: pixels 0 and 3 go to table 0, 1 and
    // 4 to table 1, 2 and 5 to table 2.
    constexpr std::uint32_t kTables = 3;
    constexpr std::uint32_t kStep = 2 * kTables;
    constexpr std::uint32_t kTableSize = Channels * 256;
    constexpr std::uint64_t kChunk = std::uint64_t(1) << 30;
    // Ordered by table, then channel, then value; CountStep and both loops below rely on this
    // order. With three channels, byte 13 of a step belongs to pixel 4 and channel 1, so it goes
    // to table 1 and raises counter 768 + 256 + its value.
    std::vector<std::uint32_t> partial(kTables * kTableSize);
    for (std::uint64_t start = 0; start < pixels; start += kChunk) {
        const std::uint64_t end = std::min(pixels, start + kChunk);
        std::fill(partial.begin(), partial.end(), 0u);
        std::uint32_t* tables = partial.data();
        const std::uint8_t* at = data + start * Channels;
        // Rounded down to whole steps, since CountStep reads a full step without checking the end.
        // Of 20 pixels with three channels, 18 go through steps (54 bytes) and 2 are left for the
        // byte loop.
        const std::uint8_t* const stepsEnd = at + (end - start) / kStep * kStep * Channels;
        for (; at < stepsEnd; at += kStep * Channels) {
            CountStep<Channels, kTables>(at, tables, std::make_index_sequence<kStep * Channels>{});
        }
        // The remaining bytes all go to table 0. The offset from the start of the image gives the
        // channel, because whole pixels lie before every chunk and step.
        for (const std::uint8_t* const last = data + end * Channels; at < last; ++at) {
            ++tables[(at - data) % Channels * 256 + *at];
        }
        // Folds the three tables into the bins after each chunk, before the counters are cleared
        // for the next one.
        for (std::uint32_t c = 0; c < Channels; ++c) {
            std::uint64_t* bins = histogram.bins[c].data();
            for (std::uint32_t v = 0; v < 256; ++v) {
                std::uint64_t count = 0;
                for (std::uint32_t t = 0; t < kTables; ++t) {
                    count += tables[t * kTableSize + c * 256 + v];
                }
                bins[v] += count;
            }
        }
    }
    // Has to wait until all chunks are folded in, as the sums come from the complete bins.
    for (std::uint32_t c = 0; c < Channels; ++c) {
        std::uint64_t sum = 0;
        for (std::uint32_t v = 0; v < 256; ++v) {
            sum += histogram.bins[c][v] * v;
        }
        histogram.sums[c] = sum;
    }
}

// Serves callers who do not know the length. `count` brings in the capacity of `out` in entries
// and takes back the length of the list; with a null `out` only the length is reported, and that
// is a success.
template <typename T>
KESTREL_IPL_RETURN_CODE ListOut(const std::vector<T>& list, T* out, std::uint64_t* count, const char* what)
{
    if (!count) {
        return NullArgument("count");
    }
    if (!out) {
        *count = list.size();
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    // Nothing is copied when the array is too small, but `count` still receives the needed length:
    // a capacity of 100 for 256 bins fails and leaves 256 there for the next attempt.
    if (*count < list.size()) {
        // Kept for the message, since `count` is overwritten before the text is put together.
        const std::uint64_t capacity = *count;
        *count = list.size();
        return Fail(KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL,
                    std::string("The ") + what + " list holds " + std::to_string(list.size()) +
                        " entries, the array only " + std::to_string(capacity) + ".");
    }
    std::copy(list.begin(), list.end(), out);
    *count = list.size();
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE ChannelOutOfRange(std::uint64_t channel, std::uint64_t channels)
{
    return Fail(KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE,
                "Channel " + std::to_string(channel) + " does not exist (" + std::to_string(channels) + " channels).");
}

}  // namespace
}  // namespace kestrel_ipl

using namespace kestrel_ipl;

extern "C" {

// Picks the counting routine by layout and channel count. The caller's handle is written only
// after everything has succeeded; on a failure it keeps its old value, and the unique_ptr frees a
// half-made histogram.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_Construct(KESTREL_IPL_IMAGE image, KESTREL_IPL_HISTOGRAM* histogram)
{
    return Guarded([&] {
        if (!kestrel_ipl::IsValid(image)) {
            return InvalidHandle("image");
        }
        if (!histogram) {
            return NullArgument("histogram");
        }
        KESTREL_IPL_RETURN_CODE rc = KESTREL_IPL_RETURN_CODE_SUCCESS;
        const FormatInfo* format = ImageFormat(image, rc);
        if (!format) {
            return rc;
        }
        auto made = std::make_unique<KESTREL_IPL_HISTOGRAM_T>();
        const std::uint32_t maxValue = MaxValue(*format);
        made->pixelFormat = format->code;
        made->pixelCount = image->width * image->height;
        made->sums.assign(format->channels, 0);
        made->bins.assign(format->channels, std::vector<std::uint64_t>(maxValue + 1, 0));
        // An image without pixels still gives a valid histogram, with all bins and sums at zero,
        // and its data pointer is never read.
        if (made->pixelCount > 0) {
            if (format->layout == Layout::U8 && format->channels == 1) {
                CountBytes(image->data, made->pixelCount, *made);
            } else if (format->layout == Layout::U8 && maxValue == 255 && format->channels == 3) {
                // Needs the full 8-bit range, because this counter fills 256 bins per channel and
                // does not limit the values.
                CountInterleavedBytes<3>(image->data, made->pixelCount, *made);
            } else if (format->layout == Layout::U8 && maxValue == 255 && format->channels == 4) {
                CountInterleavedBytes<4>(image->data, made->pixelCount, *made);
            } else if (format->layout == Layout::U8) {
                // Byte formats that the branches above do not take come here, where each value is
                // limited to maxValue.
                Count<std::uint8_t>(image->data, made->pixelCount, format->channels, maxValue, *made);
            } else if (format->layout == Layout::U16) {
                Count<std::uint16_t>(image->data, made->pixelCount, format->channels, maxValue, *made);
            } else {
                // Bit-packed formats are first unpacked into scratch memory as 16-bit words of the
                // same depth, two bytes a sample, and then counted like any word format.
                const std::uint64_t samples = made->pixelCount * format->channels;
                std::uint8_t* decoded = Scratch(0, static_cast<std::size_t>(samples) * 2);
                DecodeSamples(*format, image->data, samples, format->bits, decoded);
                Count<std::uint16_t>(decoded, made->pixelCount, format->channels, maxValue, *made);
            }
        }
        *histogram = made.release();
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_Destruct(KESTREL_IPL_HISTOGRAM histogram)
{
    if (!histogram) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (!kestrel_ipl::IsValid(histogram)) {
        return InvalidHandle("histogram");
    }
    histogram->magic = 0;
    delete histogram;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetPixelFormat(KESTREL_IPL_HISTOGRAM histogram, uint32_t* pixelFormat)
{
    if (!kestrel_ipl::IsValid(histogram)) {
        return InvalidHandle("histogram");
    }
    if (!pixelFormat) {
        return NullArgument("pixel format");
    }
    *pixelFormat = histogram->pixelFormat;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetNumChannels(KESTREL_IPL_HISTOGRAM histogram, uint64_t* channels)
{
    if (!kestrel_ipl::IsValid(histogram)) {
        return InvalidHandle("histogram");
    }
    if (!channels) {
        return NullArgument("channels");
    }
    *channels = histogram->bins.size();
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

// The sum is made of the values as they were binned, so dividing it by the pixel count gives the
// channel's mean.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetPixelSum(KESTREL_IPL_HISTOGRAM histogram, uint64_t channel,
                                                          uint64_t* sum)
{
    if (!kestrel_ipl::IsValid(histogram)) {
        return InvalidHandle("histogram");
    }
    if (!sum) {
        return NullArgument("sum");
    }
    if (channel >= histogram->sums.size()) {
        return ChannelOutOfRange(channel, histogram->sums.size());
    }
    *sum = histogram->sums[channel];
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetPixelCount(KESTREL_IPL_HISTOGRAM histogram, uint64_t channel,
                                                            uint64_t* count)
{
    if (!kestrel_ipl::IsValid(histogram)) {
        return InvalidHandle("histogram");
    }
    if (!count) {
        return NullArgument("count");
    }
    // The count is the same for every channel; the number is checked only so that a channel that
    // does not exist fails here as it does for the sum and the bins.
    if (channel >= histogram->bins.size()) {
        return ChannelOutOfRange(channel, histogram->bins.size());
    }
    *count = histogram->pixelCount;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

// Call it with null `bins` to learn the number of entries, then again with an array of that size.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetBins(KESTREL_IPL_HISTOGRAM histogram, uint64_t channel, uint64_t* bins,
                                                      uint64_t* count)
{
    return Guarded([&] {
        if (!kestrel_ipl::IsValid(histogram)) {
            return InvalidHandle("histogram");
        }
        if (channel >= histogram->bins.size()) {
            return ChannelOutOfRange(channel, histogram->bins.size());
        }
        return ListOut(histogram->bins[channel], bins, count, "bin");
    });
}

// Copies one row or column, split by channel. As with the histogram, the caller's handle is set
// only at the end.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_Construct(KESTREL_IPL_IMAGE image, uint32_t orientation, uint64_t index,
                                                        KESTREL_IPL_PIXEL_LINE* line)
{
    return Guarded([&] {
        if (!kestrel_ipl::IsValid(image)) {
            return InvalidHandle("image");
        }
        if (!line) {
            return NullArgument("line");
        }
        if (orientation != KESTREL_IPL_PIXEL_LINE_HORIZONTAL && orientation != KESTREL_IPL_PIXEL_LINE_VERTICAL) {
            return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT,
                        "The line orientation " + std::to_string(orientation) + " is neither 0 nor 1.");
        }
        KESTREL_IPL_RETURN_CODE rc = KESTREL_IPL_RETURN_CODE_SUCCESS;
        const FormatInfo* format = ImageFormat(image, rc);
        if (!format) {
            return rc;
        }
        const bool horizontal = orientation == KESTREL_IPL_PIXEL_LINE_HORIZONTAL;
        // A row is chosen by its height in the image, a column by its place across: an image 4
        // wide and 3 high has rows 0 to 2 and columns 0 to 3. In an empty image the limit can be
        // 0, which refuses every index.
        const std::uint64_t limit = horizontal ? image->height : image->width;
        if (index >= limit) {
            return Fail(KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE,
                        std::string(horizontal ? "Row " : "Column ") + std::to_string(index) +
                            " lies outside the image of " + std::to_string(image->width) + " x " +
                            std::to_string(image->height) + " pixels.");
        }
        auto made = std::make_unique<KESTREL_IPL_PIXEL_LINE_T>();
        made->pixelFormat = format->code;
        made->orientation = orientation;
        made->coordinate = index;
        // The opposite side to the limit: a row has as many entries as the image is wide.
        const std::uint64_t length = horizontal ? image->width : image->height;
        made->values.assign(format->channels, std::vector<std::uint32_t>(length));
        for (std::uint64_t i = 0; i < length; ++i) {
            // Pixels are numbered row by row without gaps. At a width of 640, entry 5 of row 2 and
            // entry 2 of column 5 are both pixel 1285.
            const std::uint64_t pixel = horizontal ? index * image->width + i : i * image->width + index;
            for (std::uint32_t c = 0; c < format->channels; ++c) {
                // ReadSample takes a sample number, not a byte offset, so this works for packed
                // formats without unpacking the image. Channel 1 of pixel 1285 with three channels
                // is sample 3856.
                made->values[c][i] = ReadSample(*format, image->data, pixel * format->channels + c);
            }
        }
        *line = made.release();
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_Destruct(KESTREL_IPL_PIXEL_LINE line)
{
    // A null handle is nothing to destroy and counts as success, while any other handle must carry
    // the line's magic.
    if (!line) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (!kestrel_ipl::IsValid(line)) {
        return InvalidHandle("pixel line");
    }
    line->magic = 0;
    delete line;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // extern "C"

namespace {

// Carries the checks shared by the simple getters. `get` runs only on a valid line, so the lambdas
// can read its fields directly, and `out` is written only on success.
template <typename T, typename Get>
KESTREL_IPL_RETURN_CODE LineProperty(KESTREL_IPL_PIXEL_LINE line, T* out, const char* what, Get get)
{
    if (!kestrel_ipl::IsValid(line)) {
        return InvalidHandle("pixel line");
    }
    if (!out) {
        return NullArgument(what);
    }
    *out = get(*line);
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // namespace

extern "C" {

KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetCoordinate(KESTREL_IPL_PIXEL_LINE line, uint64_t* index)
{
    return LineProperty(line, index, "coordinate", [](const KESTREL_IPL_PIXEL_LINE_T& l) { return l.coordinate; });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetPixelFormat(KESTREL_IPL_PIXEL_LINE line, uint32_t* pixelFormat)
{
    return LineProperty(line, pixelFormat, "pixel format",
                        [](const KESTREL_IPL_PIXEL_LINE_T& l) { return l.pixelFormat; });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetOrientation(KESTREL_IPL_PIXEL_LINE line, uint32_t* orientation)
{
    return LineProperty(line, orientation, "orientation",
                        [](const KESTREL_IPL_PIXEL_LINE_T& l) { return l.orientation; });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetNumChannels(KESTREL_IPL_PIXEL_LINE line, uint64_t* channels)
{
    return LineProperty(line, channels, "channels",
                        [](const KESTREL_IPL_PIXEL_LINE_T& l) { return static_cast<uint64_t>(l.values.size()); });
}

// Follows the same two-call pattern as the histogram's bins, through ListOut; a horizontal line
// gives one entry per image column.
KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetValues(KESTREL_IPL_PIXEL_LINE line, uint64_t channel, uint32_t* values,
                                                        uint64_t* count)
{
    return Guarded([&] {
        if (!kestrel_ipl::IsValid(line)) {
            return InvalidHandle("pixel line");
        }
        if (channel >= line->values.size()) {
            return ChannelOutOfRange(channel, line->values.size());
        }
        return ListOut(line->values[channel], values, count, "value");
    });
}

}  // extern "C"
