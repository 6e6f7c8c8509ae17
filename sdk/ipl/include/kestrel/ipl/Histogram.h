/*
 * Holds a library histogram handle from construction to destruction; the accessors query that
 * handle and copy its results into plain values.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "kestrel/ipl/Image.h"

namespace kestrel::ipl {

// The histogram of one image, computed at construction.
class Histogram {
public:
    struct ChannelData {
        std::uint64_t pixelSum = 0;
        std::uint64_t pixelCount = 0;
        // The size is the bin count the library reports for this channel.
        std::vector<std::uint64_t> bins;
    };

    explicit Histogram(const Image& image);
    ~Histogram();
    Histogram(const Histogram&) = delete;
    Histogram& operator=(const Histogram&) = delete;

    std::uint32_t PixelFormat() const;
    std::vector<ChannelData> Channels() const;

private:
    KESTREL_IPL_HISTOGRAM handle_ = nullptr;
};

}  // namespace kestrel::ipl
