#pragma once

#include <cstdint>
#include <vector>

#include "kestrel/ipl/Image.h"

namespace kestrel::ipl {

class GammaCorrector;

// Converts images between pixel formats. Usable from several threads at once.
class ImageConverter {
public:
    ImageConverter();
    ~ImageConverter();
    ImageConverter(ImageConverter&& other) noexcept;
    ImageConverter& operator=(ImageConverter&& other) noexcept;
    ImageConverter(const ImageConverter&) = delete;
    ImageConverter& operator=(const ImageConverter&) = delete;

    // A new image that owns its pixels; the input stays as it is.
    Image Convert(const Image& image, std::uint32_t outputPixelFormat) const;
    // The same image as Convert and then gamma.ApplyInPlace on it, made in one pass; the
    // gamma value is read once, as the conversion starts.
    Image Convert(const Image& image, std::uint32_t outputPixelFormat, const GammaCorrector& gamma) const;
    std::vector<std::uint32_t> SupportedOutputPixelFormats(std::uint32_t inputPixelFormat) const;

private:
    KESTREL_IPL_IMAGE_CONVERTER handle_ = nullptr;
};

}  // namespace kestrel::ipl
