/*
 * Forwards image operations to the C library through opaque handles. Converter, transformer, gamma
 * corrector, histogram and pixel line each create their handle in the constructor and release it
 * in the destructor, while the host gain only uses a handle given to it. Calls other than the
 * destructs go through CallAndCheckReturnCode, which turns a failure into an exception, and
 * results come back through the address of a local or a member. Lists are read in two calls, the
 * first for the count and the second for the contents.
 */
#include "kestrel/ipl/Exception.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "kestrel/ipl/Histogram.h"
#include "kestrel/ipl/HostGain.h"
#include "kestrel/ipl/ImageConverter.h"
#include "kestrel/ipl/ImageTransformer.h"
#include "kestrel/ipl/PixelLine.h"

namespace kestrel::ipl {

// ---- converter -----------------------------------------------------------------------

ImageConverter::ImageConverter()
{
    // The library writes the handle into the member; if the call throws, the destructor does not
    // run for this object.
    CallAndCheckReturnCode([&] { return KESTREL_IPL_ImageConverter_Construct(&handle_); });
}

ImageConverter::~ImageConverter()
{
    // The destruct bypasses CallAndCheckReturnCode, so that no failure is thrown out of a
    // destructor.
    KESTREL_IPL_ImageConverter_Destruct(handle_);
}

ImageConverter::ImageConverter(ImageConverter&& other) noexcept : handle_(other.handle_)
{
    // Leaves one owner, so the handle is destructed once.
    other.handle_ = nullptr;
}

ImageConverter& ImageConverter::operator=(ImageConverter&& other) noexcept
{
    // Guards against a self-move, which would destruct the handle and end with null. Otherwise the
    // old handle goes first, as overwriting it would lose it.
    if (this != &other) {
        KESTREL_IPL_ImageConverter_Destruct(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Image ImageConverter::Convert(const Image& image, std::uint32_t outputPixelFormat) const
{
    KESTREL_IPL_IMAGE output = nullptr;
    CallAndCheckReturnCode(
        [&] { return KESTREL_IPL_ImageConverter_Convert(handle_, image.Handle(), outputPixelFormat, &output); });
    // Only a successful call gets here, where the new handle passes to an Image that will destruct
    // it; on failure no Image is made.
    return Image(output);
}

Image ImageConverter::Convert(const Image& image, std::uint32_t outputPixelFormat, const GammaCorrector& gamma) const
{
    KESTREL_IPL_IMAGE output = nullptr;
    CallAndCheckReturnCode([&] {
        // Passes the corrector's handle rather than its gamma value, so the library itself reads
        // the value.
        return KESTREL_IPL_ImageConverter_ConvertGammaCorrected(handle_, image.Handle(), outputPixelFormat,
                                                                gamma.Handle(), &output);
    });
    return Image(output);
}

std::vector<std::uint32_t> ImageConverter::SupportedOutputPixelFormats(std::uint32_t inputPixelFormat) const
{
    std::uint64_t count = 0;
    CallAndCheckReturnCode([&] {
        // A null array asks for the number of formats only.
        return KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(handle_, inputPixelFormat, nullptr, &count);
    });
    std::vector<std::uint32_t> formats(count, 0);
    // The library gets a copy of the count to write to, so the vector's length stays what the
    // first call reported.
    std::uint64_t filled = count;
    CallAndCheckReturnCode([&] {
        return KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(handle_, inputPixelFormat, formats.data(),
                                                                         &filled);
    });
    return formats;
}

// ---- transformer ---------------------------------------------------------------------

ImageTransformer::ImageTransformer()
{
    CallAndCheckReturnCode([&] { return KESTREL_IPL_ImageTransformer_Construct(&handle_); });
}

ImageTransformer::~ImageTransformer()
{
    KESTREL_IPL_ImageTransformer_Destruct(handle_);
}

ImageTransformer::ImageTransformer(ImageTransformer&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = nullptr;
}

ImageTransformer& ImageTransformer::operator=(ImageTransformer&& other) noexcept
{
    if (this != &other) {
        KESTREL_IPL_ImageTransformer_Destruct(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void ImageTransformer::MirrorLeftRightInPlace(Image& image) const
{
    CallAndCheckReturnCode(
        [&] { return KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(handle_, image.Handle()); });
}

void ImageTransformer::MirrorUpDownInPlace(Image& image) const
{
    CallAndCheckReturnCode([&] { return KESTREL_IPL_ImageTransformer_MirrorUpDownInPlace(handle_, image.Handle()); });
}

void ImageTransformer::MirrorUpDownLeftRightInPlace(Image& image) const
{
    CallAndCheckReturnCode(
        [&] { return KESTREL_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(handle_, image.Handle()); });
}

void ImageTransformer::RotateInPlace(Image& image, std::uint16_t angleDegrees) const
{
    // The angle is passed on as given, and a refusal by the library surfaces as an exception.
    CallAndCheckReturnCode(
        [&] { return KESTREL_IPL_ImageTransformer_RotateInPlace(handle_, image.Handle(), angleDegrees); });
}

// ---- gamma ---------------------------------------------------------------------------

GammaCorrector::GammaCorrector()
{
    CallAndCheckReturnCode([&] { return KESTREL_IPL_GammaCorrector_Construct(&handle_); });
}

GammaCorrector::~GammaCorrector()
{
    KESTREL_IPL_GammaCorrector_Destruct(handle_);
}

float GammaCorrector::Gamma() const
{
    float value = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_GammaCorrector_GetGamma(handle_, &value); });
    return value;
}

// The limits are asked of the library on each call; nothing is cached here.
float GammaCorrector::GammaMin() const
{
    float value = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_GammaCorrector_GetGammaMin(handle_, &value); });
    return value;
}

float GammaCorrector::GammaMax() const
{
    float value = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_GammaCorrector_GetGammaMax(handle_, &value); });
    return value;
}

void GammaCorrector::SetGamma(float value)
{
    // The library takes the value by address, here that of the parameter. No copy is kept in this
    // class, so Gamma asks the library again.
    CallAndCheckReturnCode([&] { return KESTREL_IPL_GammaCorrector_SetGamma(handle_, &value); });
}

void GammaCorrector::ApplyInPlace(Image& image) const
{
    CallAndCheckReturnCode([&] { return KESTREL_IPL_GammaCorrector_ApplyInPlace(handle_, image.Handle()); });
}

// ---- histogram -----------------------------------------------------------------------

Histogram::Histogram(const Image& image)
{
    // The image is passed for this call only; later queries use the histogram's own handle.
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Histogram_Construct(image.Handle(), &handle_); });
}

Histogram::~Histogram()
{
    KESTREL_IPL_Histogram_Destruct(handle_);
}

std::uint32_t Histogram::PixelFormat() const
{
    std::uint32_t code = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Histogram_GetPixelFormat(handle_, &code); });
    return code;
}

// Builds one entry per channel, in channel order. A failure in any channel throws, and the entries
// gathered so far are dropped.
std::vector<Histogram::ChannelData> Histogram::Channels() const
{
    std::uint64_t channels = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_Histogram_GetNumChannels(handle_, &channels); });
    std::vector<ChannelData> result;
    for (std::uint64_t channel = 0; channel < channels; ++channel) {
        ChannelData data;
        CallAndCheckReturnCode([&] { return KESTREL_IPL_Histogram_GetPixelSum(handle_, channel, &data.pixelSum); });
        CallAndCheckReturnCode([&] { return KESTREL_IPL_Histogram_GetPixelCount(handle_, channel, &data.pixelCount); });
        std::uint64_t count = 0;
        // The count comes first because the library fills memory that must already have the right
        // size.
        CallAndCheckReturnCode([&] { return KESTREL_IPL_Histogram_GetBins(handle_, channel, nullptr, &count); });
        data.bins.assign(count, 0);
        std::uint64_t filled = count;
        // With 256 bins the library gets an array of 256 zeros to overwrite; with no bins it gets
        // null.
        CallAndCheckReturnCode([&] {
            return KESTREL_IPL_Histogram_GetBins(handle_, channel, count ? data.bins.data() : nullptr, &filled);
        });
        result.push_back(std::move(data));
    }
    return result;
}

// ---- pixel line ----------------------------------------------------------------------

PixelLine::PixelLine(const Image& image, PixelLineOrientation orientation, std::uint64_t index)
{
    // The orientation crosses over as its number, 0 for a row and 1 for a column, which also
    // decides whether the index selects a row or a column.
    CallAndCheckReturnCode([&] {
        return KESTREL_IPL_PixelLine_Construct(image.Handle(), static_cast<std::uint32_t>(orientation), index,
                                               &handle_);
    });
}

PixelLine::~PixelLine()
{
    KESTREL_IPL_PixelLine_Destruct(handle_);
}

std::uint64_t PixelLine::Coordinate() const
{
    std::uint64_t index = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelLine_GetCoordinate(handle_, &index); });
    return index;
}

std::uint32_t PixelLine::PixelFormat() const
{
    std::uint32_t code = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelLine_GetPixelFormat(handle_, &code); });
    return code;
}

PixelLineOrientation PixelLine::Orientation() const
{
    std::uint32_t orientation = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelLine_GetOrientation(handle_, &orientation); });
    // Reverses the cast made in the constructor.
    return static_cast<PixelLineOrientation>(orientation);
}

// The outer vector has one entry per channel. The count is asked for again in each round, so
// nothing here relies on the channels being equally long.
std::vector<std::vector<std::uint32_t>> PixelLine::Values() const
{
    std::uint64_t channels = 0;
    CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelLine_GetNumChannels(handle_, &channels); });
    std::vector<std::vector<std::uint32_t>> result;
    for (std::uint64_t channel = 0; channel < channels; ++channel) {
        std::uint64_t count = 0;
        CallAndCheckReturnCode([&] { return KESTREL_IPL_PixelLine_GetValues(handle_, channel, nullptr, &count); });
        std::vector<std::uint32_t> values(count, 0);
        std::uint64_t filled = count;
        // An empty channel passes null, the same form as the count query, and adds an empty
        // vector.
        CallAndCheckReturnCode([&] {
            return KESTREL_IPL_PixelLine_GetValues(handle_, channel, count ? values.data() : nullptr, &filled);
        });
        result.push_back(std::move(values));
    }
    return result;
}

// ---- host gain -----------------------------------------------------------------------

namespace {

using HostGainGetter = KESTREL_IPL_RETURN_CODE (*)(KESTREL_IPL_HOST_GAIN, float*);
using HostGainSetter = KESTREL_IPL_RETURN_CODE (*)(KESTREL_IPL_HOST_GAIN, const float*);

// The gain getters share one signature, so each passes its library function here, and the call and
// its check are written once.
float Read(HostGainGetter get, KESTREL_IPL_HOST_GAIN handle)
{
    float value = 0;
    CallAndCheckReturnCode([&] { return get(handle, &value); });
    return value;
}

// The counterpart for the setters: the library takes a pointer to the value, here to the
// parameter, which lives until the call has returned.
void Write(HostGainSetter set, KESTREL_IPL_HOST_GAIN handle, float value)
{
    CallAndCheckReturnCode([&] { return set(handle, &value); });
}

}  // namespace

float HostGain::MasterGainMin() const
{
    return Read(KESTREL_IPL_HostGain_GetMasterGainMin, handle_);
}
float HostGain::MasterGainMax() const
{
    return Read(KESTREL_IPL_HostGain_GetMasterGainMax, handle_);
}
float HostGain::RedGainMin() const
{
    return Read(KESTREL_IPL_HostGain_GetRedGainMin, handle_);
}
float HostGain::RedGainMax() const
{
    return Read(KESTREL_IPL_HostGain_GetRedGainMax, handle_);
}
float HostGain::GreenGainMin() const
{
    return Read(KESTREL_IPL_HostGain_GetGreenGainMin, handle_);
}
float HostGain::GreenGainMax() const
{
    return Read(KESTREL_IPL_HostGain_GetGreenGainMax, handle_);
}
float HostGain::BlueGainMin() const
{
    return Read(KESTREL_IPL_HostGain_GetBlueGainMin, handle_);
}
float HostGain::BlueGainMax() const
{
    return Read(KESTREL_IPL_HostGain_GetBlueGainMax, handle_);
}
float HostGain::RedGain() const
{
    return Read(KESTREL_IPL_HostGain_GetRedGain, handle_);
}
float HostGain::GreenGain() const
{
    return Read(KESTREL_IPL_HostGain_GetGreenGain, handle_);
}
float HostGain::BlueGain() const
{
    return Read(KESTREL_IPL_HostGain_GetBlueGain, handle_);
}
// No comparison with the minimum and maximum is made here; a value the library refuses comes back
// as an exception.
void HostGain::SetRedGain(float value)
{
    Write(KESTREL_IPL_HostGain_SetRedGain, handle_, value);
}
void HostGain::SetGreenGain(float value)
{
    Write(KESTREL_IPL_HostGain_SetGreenGain, handle_, value);
}
void HostGain::SetBlueGain(float value)
{
    Write(KESTREL_IPL_HostGain_SetBlueGain, handle_, value);
}

}  // namespace kestrel::ipl
