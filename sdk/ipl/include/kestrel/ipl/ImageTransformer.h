#pragma once

#include <cstdint>

#include "kestrel/ipl/Image.h"

namespace kestrel::ipl {

// Mirrors and rotates images in place. Afterwards the image's pixel format (a Bayer
// pattern may change), width and height describe the transformed image.
class ImageTransformer {
public:
    ImageTransformer();
    ~ImageTransformer();
    ImageTransformer(ImageTransformer&& other) noexcept;
    ImageTransformer& operator=(ImageTransformer&& other) noexcept;
    ImageTransformer(const ImageTransformer&) = delete;
    ImageTransformer& operator=(const ImageTransformer&) = delete;

    void MirrorLeftRightInPlace(Image& image) const;
    void MirrorUpDownInPlace(Image& image) const;
    void MirrorUpDownLeftRightInPlace(Image& image) const;
    // Clockwise, by 90, 180 or 270 degrees.
    void RotateInPlace(Image& image, std::uint16_t angleDegrees) const;

private:
    KESTREL_IPL_IMAGE_TRANSFORMER handle_ = nullptr;
};

}  // namespace kestrel::ipl
