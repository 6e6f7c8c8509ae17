#pragma once

#include <opencv2/core.hpp>

#include "Internal.h"

namespace kestrel_ipl {

// Called by every object constructor that hands work to OpenCV.
void LimitOpenCvThreads();

// OpenCV counts rows and columns in int; larger images are refused, never narrowed.
KESTREL_IPL_RETURN_CODE CheckMatSize(const KESTREL_IPL_IMAGE_T& image, const FormatInfo& format);

// An 8-bit (bits == 8) or 16-bit matrix type with the format's channel count.
int MatType(std::uint32_t bits, std::uint32_t channels);

// A matrix over an unpacked image's own pixels.
cv::Mat WrapPixels(const KESTREL_IPL_IMAGE_T& image, const FormatInfo& format);

// Decodes `samples` samples of any layout into bytes (workBits == 8) or 16-bit words,
// dropping the low bits when workBits is below the format's bits. Values above the
// format's maximum in unpacked input are clamped.
void DecodeSamples(const FormatInfo& format, const std::uint8_t* source, std::uint64_t samples, std::uint32_t workBits,
                   void* destination);

// The image as a matrix at workBits: the image's own memory when nothing needs decoding,
// otherwise the calling thread's scratch slot.
cv::Mat DecodedView(const KESTREL_IPL_IMAGE_T& image, const FormatInfo& format, std::uint32_t workBits,
                    unsigned scratchSlot);

// Shifts samples from one depth to another (8 bits in bytes, more in 16-bit words).
void ChangeDepth(const void* source, std::uint32_t sourceBits, void* destination, std::uint32_t destinationBits,
                 std::uint64_t samples);

}  // namespace kestrel_ipl
