#include <cstring>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Samples.h"

struct KESTREL_IPL_IMAGE_CONVERTER_T {
    static constexpr std::uint32_t kMagic = 0x434e5631u;
    std::uint32_t magic = kMagic;
};

namespace kestrel_ipl {

void LimitOpenCvThreads()
{
    // Callers already spread frames over their own thread pools; OpenCV's inner
    // threads would only oversubscribe the cores.
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(1); });
}

namespace {

bool NeedsColourStage(const FormatInfo& in, const FormatInfo& out)
{
    return in.model != out.model || in.cfa != out.cfa;
}

bool IsSupported(const FormatInfo& in, const FormatInfo& out)
{
    if (in.code == out.code) {
        return true;
    }
    if (!IsUnpacked(out)) {
        return false;
    }
    if (out.model == Model::Bayer) {
        return in.model == Model::Bayer && in.cfa == out.cfa;
    }
    return true;
}

// OpenCV's Bayer codes named by the whole 2x2 cell, read from the top-left pixel.
int DemosaicCode(Cfa cfa, Model out)
{
    switch (cfa) {
        case Cfa::RG:
            return out == Model::Mono   ? cv::COLOR_BayerRGGB2GRAY
                   : out == Model::RGB  ? cv::COLOR_BayerRGGB2RGB
                   : out == Model::BGR  ? cv::COLOR_BayerRGGB2BGR
                   : out == Model::RGBa ? cv::COLOR_BayerRGGB2RGBA
                                        : cv::COLOR_BayerRGGB2BGRA;
        case Cfa::GR:
            return out == Model::Mono   ? cv::COLOR_BayerGRBG2GRAY
                   : out == Model::RGB  ? cv::COLOR_BayerGRBG2RGB
                   : out == Model::BGR  ? cv::COLOR_BayerGRBG2BGR
                   : out == Model::RGBa ? cv::COLOR_BayerGRBG2RGBA
                                        : cv::COLOR_BayerGRBG2BGRA;
        case Cfa::GB:
            return out == Model::Mono   ? cv::COLOR_BayerGBRG2GRAY
                   : out == Model::RGB  ? cv::COLOR_BayerGBRG2RGB
                   : out == Model::BGR  ? cv::COLOR_BayerGBRG2BGR
                   : out == Model::RGBa ? cv::COLOR_BayerGBRG2RGBA
                                        : cv::COLOR_BayerGBRG2BGRA;
        case Cfa::BG:
        case Cfa::None:
            break;
    }
    return out == Model::Mono   ? cv::COLOR_BayerBGGR2GRAY
           : out == Model::RGB  ? cv::COLOR_BayerBGGR2RGB
           : out == Model::BGR  ? cv::COLOR_BayerBGGR2BGR
           : out == Model::RGBa ? cv::COLOR_BayerBGGR2RGBA
                                : cv::COLOR_BayerBGGR2BGRA;
}

// cvtColor code between mono and the colour models; -1 when only a copy is needed.
int ColourCode(Model in, Model out)
{
    switch (in) {
        case Model::Mono:
            return (out == Model::RGBa || out == Model::BGRa) ? cv::COLOR_GRAY2RGBA : cv::COLOR_GRAY2RGB;
        case Model::RGB:
            return out == Model::Mono   ? cv::COLOR_RGB2GRAY
                   : out == Model::BGR  ? cv::COLOR_RGB2BGR
                   : out == Model::RGBa ? cv::COLOR_RGB2RGBA
                                        : cv::COLOR_RGB2BGRA;
        case Model::BGR:
            return out == Model::Mono   ? cv::COLOR_BGR2GRAY
                   : out == Model::RGB  ? cv::COLOR_BGR2RGB
                   : out == Model::RGBa ? cv::COLOR_BGR2RGBA
                                        : cv::COLOR_BGR2BGRA;
        case Model::RGBa:
            return out == Model::Mono  ? cv::COLOR_RGBA2GRAY
                   : out == Model::RGB ? cv::COLOR_RGBA2RGB
                   : out == Model::BGR ? cv::COLOR_RGBA2BGR
                                       : cv::COLOR_RGBA2BGRA;
        case Model::BGRa:
            return out == Model::Mono  ? cv::COLOR_BGRA2GRAY
                   : out == Model::RGB ? cv::COLOR_BGRA2RGB
                   : out == Model::BGR ? cv::COLOR_BGRA2BGR
                                       : cv::COLOR_BGRA2RGBA;
        case Model::Bayer:
            break;
    }
    return -1;
}

// OpenCV fills new alpha with the container's maximum; 10 and 12 bit formats need theirs.
void SetAlpha(cv::Mat& image, std::uint32_t maxValue)
{
    const std::uint64_t pixels = static_cast<std::uint64_t>(image.rows) * static_cast<std::uint64_t>(image.cols);
    if (image.depth() == CV_8U) {
        std::uint8_t* p = image.ptr<std::uint8_t>();
        for (std::uint64_t i = 0; i < pixels; ++i) {
            p[4 * i + 3] = static_cast<std::uint8_t>(maxValue);
        }
    } else {
        std::uint16_t* p = image.ptr<std::uint16_t>();
        for (std::uint64_t i = 0; i < pixels; ++i) {
            p[4 * i + 3] = static_cast<std::uint16_t>(maxValue);
        }
    }
}

void ConvertColour(const cv::Mat& source, const FormatInfo& in, const FormatInfo& out, std::uint32_t bits,
                   cv::Mat& destination)
{
    const int code = in.model == Model::Bayer ? DemosaicCode(in.cfa, out.model) : ColourCode(in.model, out.model);
    cv::cvtColor(source, destination, code);
    if (HasAlpha(out) && !HasAlpha(in)) {
        SetAlpha(destination, (1u << bits) - 1u);
    }
}

KESTREL_IPL_RETURN_CODE Convert(const KESTREL_IPL_IMAGE_T& input, const FormatInfo& in, const FormatInfo& out,
                                KESTREL_IPL_IMAGE_T& output)
{
    const std::uint64_t samples = input.width * input.height * out.channels;
    if (samples == 0) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (in.code == out.code) {
        std::memcpy(output.data, input.data, output.size);
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (KESTREL_IPL_RETURN_CODE rc = CheckMatSize(input, in)) {
        return rc;
    }
    if (KESTREL_IPL_RETURN_CODE rc = CheckMatSize(input, out)) {
        return rc;
    }
    const bool colour = NeedsColourStage(in, out);
    if (colour && in.model == Model::Bayer && (input.width < 2 || input.height < 2)) {
        return Fail(KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT, "A Bayer image needs at least 2 x 2 pixels to demosaic.");
    }
    // Depth is reduced before the colour stage and raised after it, so that every stage
    // runs on the smaller samples.
    const std::uint32_t workBits = std::min(in.bits, out.bits);
    const bool deepen = out.bits > workBits;
    cv::Mat target = WrapPixels(output, out);
    if (!colour && !deepen) {
        DecodeSamples(in, input.data, samples, workBits, output.data);
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    cv::Mat decoded = DecodedView(input, in, workBits, 0);
    cv::Mat coloured = decoded;
    if (colour) {
        if (deepen) {
            const std::size_t bytes = static_cast<std::size_t>(samples) * (workBits == 8 ? 1 : 2);
            coloured = cv::Mat(decoded.rows, decoded.cols, MatType(workBits, out.channels), Scratch(1, bytes));
        } else {
            coloured = target;
        }
        ConvertColour(decoded, in, out, workBits, coloured);
    }
    if (deepen) {
        ChangeDepth(coloured.data, workBits, output.data, out.bits, samples);
    }
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // namespace
}  // namespace kestrel_ipl

using namespace kestrel_ipl;

extern "C" {

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_Construct(KESTREL_IPL_IMAGE_CONVERTER* converter)
{
    return Guarded([&] {
        if (!converter) {
            return NullArgument("converter");
        }
        LimitOpenCvThreads();
        *converter = new KESTREL_IPL_IMAGE_CONVERTER_T;
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_Destruct(KESTREL_IPL_IMAGE_CONVERTER converter)
{
    if (!converter) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (converter->magic != KESTREL_IPL_IMAGE_CONVERTER_T::kMagic) {
        return InvalidHandle("converter");
    }
    converter->magic = 0;
    delete converter;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_Convert(KESTREL_IPL_IMAGE_CONVERTER converter,
                                                           KESTREL_IPL_IMAGE input, uint32_t outputPixelFormat,
                                                           KESTREL_IPL_IMAGE* output)
{
    return Guarded([&] {
        if (!converter || converter->magic != KESTREL_IPL_IMAGE_CONVERTER_T::kMagic) {
            return InvalidHandle("converter");
        }
        if (!IsValid(input)) {
            return InvalidHandle("image");
        }
        if (!output) {
            return NullArgument("output image");
        }
        KESTREL_IPL_RETURN_CODE rc = KESTREL_IPL_RETURN_CODE_SUCCESS;
        const FormatInfo* in = ImageFormat(input, rc);
        if (!in) {
            return rc;
        }
        const FormatInfo* out = FindFormat(outputPixelFormat);
        if (!out) {
            return Fail(KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "The output pixel format " + HexCode(outputPixelFormat) + " is not supported.");
        }
        if (!IsSupported(*in, *out)) {
            return Fail(KESTREL_IPL_RETURN_CODE_NOT_SUPPORTED,
                        "There is no conversion from " + HexCode(in->code) + " to " + HexCode(out->code) + ".");
        }
        std::unique_ptr<KESTREL_IPL_IMAGE_T> made(NewImage(out, input->width, input->height));
        rc = Convert(*input, *in, *out, *made);
        if (rc == KESTREL_IPL_RETURN_CODE_SUCCESS) {
            *output = made.release();
        }
        return rc;
    });
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(KESTREL_IPL_IMAGE_CONVERTER converter,
                                                                                  uint32_t inputPixelFormat,
                                                                                  uint32_t* pixelFormats,
                                                                                  uint64_t* count)
{
    if (!converter || converter->magic != KESTREL_IPL_IMAGE_CONVERTER_T::kMagic) {
        return InvalidHandle("converter");
    }
    if (!count) {
        return NullArgument("count");
    }
    const FormatInfo* in = FindFormat(inputPixelFormat);
    std::uint64_t found = 0;
    if (in) {
        for (const FormatInfo* out = FormatsBegin(); out != FormatsEnd(); ++out) {
            if (IsSupported(*in, *out)) {
                if (pixelFormats && found < *count) {
                    pixelFormats[found] = out->code;
                }
                ++found;
            }
        }
    }
    if (pixelFormats && found > *count) {
        const std::uint64_t capacity = *count;
        *count = found;
        return Fail(
            KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL,
            "The list holds " + std::to_string(found) + " formats, the array only " + std::to_string(capacity) + ".");
    }
    *count = found;
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

}  // extern "C"
