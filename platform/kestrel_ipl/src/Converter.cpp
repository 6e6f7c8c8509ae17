#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Curve.h"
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

// OpenCV demosaics only the pixels with a neighbour on every side and copies the outermost
// rows and columns from the next ones in; a side of 2 has none to copy from and comes out 0.
// That side is mirrored outwards by two pixels, which keeps the Bayer phase, so that each of
// its pixels has its neighbours; a side of 3 or more keeps OpenCV's own edges.
void DemosaicNarrow(const cv::Mat& source, int code, cv::Mat& destination)
{
    const int rows = source.rows < 3 ? 2 : 0;
    const int cols = source.cols < 3 ? 2 : 0;
    cv::Mat padded;
    cv::copyMakeBorder(source, padded, rows, rows, cols, cols, cv::BORDER_REFLECT_101);
    cv::Mat full;
    cv::cvtColor(padded, full, code);
    full(cv::Rect(cols, rows, source.cols, source.rows)).copyTo(destination);
}

void ConvertColour(const cv::Mat& source, const FormatInfo& in, const FormatInfo& out, std::uint32_t bits,
                   cv::Mat& destination)
{
    const int code = in.model == Model::Bayer ? DemosaicCode(in.cfa, out.model) : ColourCode(in.model, out.model);
    if (in.model == Model::Bayer && (source.rows < 3 || source.cols < 3)) {
        DemosaicNarrow(source, code, destination);
    } else {
        cv::cvtColor(source, destination, code);
    }
    if (HasAlpha(out) && !HasAlpha(in)) {
        SetAlpha(destination, (1u << bits) - 1u);
    }
}

// Gamma rides along with the conversion: each band of output is put through the curve
// while it is still in the cache, instead of in a second pass over the whole image.
constexpr std::uint64_t kChunkPixels = 1u << 15;  // a multiple of every packed group
constexpr int kBandRows = 32;                     // even, so that bands keep the Bayer phase

struct Finisher {
    const Curve* curve;
    const FormatInfo& format;
    std::uint8_t* data;

    void Samples(std::uint64_t first, std::uint64_t count) const
    {
        if (curve) {
            std::uint8_t* at = data + first * (format.layout == Layout::U8 ? 1 : 2);
            ApplyCurve(*curve, format, at, at, count);
        }
    }
    void Rows(const cv::Mat& target, int first, int count) const
    {
        const auto perRow = static_cast<std::uint64_t>(target.cols) * format.channels;
        Samples(static_cast<std::uint64_t>(first) * perRow, static_cast<std::uint64_t>(count) * perRow);
    }
};

void DecodeInChunks(const KESTREL_IPL_IMAGE_T& input, const FormatInfo& in, std::uint64_t samples,
                    std::uint32_t workBits, const Finisher& finish)
{
    const std::uint64_t chunk = finish.curve ? kChunkPixels * in.channels : samples;
    const std::uint64_t outBytes = workBits == 8 ? 1 : 2;
    for (std::uint64_t done = 0; done < samples; done += chunk) {
        std::uint64_t offset = 0;
        StorageSize(in, done / in.channels, offset);
        const std::uint64_t count = std::min(chunk, samples - done);
        DecodeSamples(in, input.data + offset, count, workBits, finish.data + done * outBytes);
        finish.Samples(done, count);
    }
}

// `addedAlpha`: the alpha the colour stage added, raised with the colours, is set to the
// maximum again, in the chunk while it is in the cache.
void DeepenInChunks(const cv::Mat& coloured, std::uint32_t workBits, const FormatInfo& out, std::uint64_t samples,
                    const Finisher& finish, bool addedAlpha)
{
    const std::uint64_t chunk = finish.curve ? kChunkPixels * out.channels : samples;
    const std::uint64_t inBytes = workBits == 8 ? 1 : 2;
    const auto opaque = static_cast<std::uint16_t>((1u << out.bits) - 1u);
    for (std::uint64_t done = 0; done < samples; done += chunk) {
        const std::uint64_t count = std::min(chunk, samples - done);
        ChangeDepth(coloured.data + done * inBytes, workBits, finish.data + done * 2, out.bits, count);
        if (addedAlpha) {
            auto* words = reinterpret_cast<std::uint16_t*>(finish.data + done * 2);
            for (std::uint64_t i = 3; i < count; i += 4) {
                words[i] = opaque;
            }
        }
        finish.Samples(done, count);
    }
}

// A band of rows [first, last) is demosaiced from the source rows around it. OpenCV makes
// the outermost rows of what it is given copies of their neighbours, so each call gets one
// row more on either side: the lower one is the next band's first row and is made again
// there, the upper one is the band before's last row and is put back.
void DemosaicBand(const cv::Mat& decoded, const FormatInfo& in, const FormatInfo& out, std::uint32_t bits,
                  cv::Mat& target, int first, int last)
{
    const std::size_t rowBytes = target.step[0];
    std::uint8_t* kept = first > 1 ? Scratch(2, rowBytes) : nullptr;
    if (kept) {
        std::memcpy(kept, target.ptr(first - 1), rowBytes);
    }
    cv::Mat band = target.rowRange(first - 1, last + 1);
    ConvertColour(decoded.rowRange(first - 1, last + 1), in, out, bits, band);
    if (kept) {
        std::memcpy(target.ptr(first - 1), kept, rowBytes);
    }
}

void ColourInBands(const cv::Mat& decoded, const FormatInfo& in, const FormatInfo& out, std::uint32_t bits,
                   cv::Mat& target, const Finisher& finish)
{
    const int rows = decoded.rows;
    if (!finish.curve || rows < 2 * kBandRows) {
        ConvertColour(decoded, in, out, bits, target);
        finish.Rows(target, 0, rows);
        return;
    }
    if (in.model != Model::Bayer) {
        for (int first = 0; first < rows; first += kBandRows) {
            const int last = std::min(first + kBandRows, rows);
            cv::Mat band = target.rowRange(first, last);
            ConvertColour(decoded.rowRange(first, last), in, out, bits, band);
            finish.Rows(target, first, last - first);
        }
        return;
    }
    // The bands cover the inner rows; the first and the last row come with the outer bands.
    for (int first = 1; first < rows - 1; first += kBandRows) {
        const int last = std::min(first + kBandRows, rows - 1);
        DemosaicBand(decoded, in, out, bits, target, first, last);
        const int from = first == 1 ? 0 : first;
        const int to = last == rows - 1 ? rows : last;
        finish.Rows(target, from, to - from);
    }
}

// Converts and, with a curve, gamma-corrects the result as a separate pass over the output
// would, sample for sample.
KESTREL_IPL_RETURN_CODE Convert(const KESTREL_IPL_IMAGE_T& input, const FormatInfo& in, const FormatInfo& out,
                                const Curve* curve, KESTREL_IPL_IMAGE_T& output)
{
    const std::uint64_t samples = input.width * input.height * out.channels;
    if (samples == 0) {
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    if (in.code == out.code) {
        if (curve) {
            ApplyCurve(*curve, out, input.data, output.data, samples);
        } else {
            std::memcpy(output.data, input.data, output.size);
        }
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
    const Finisher finish{curve, out, output.data};
    cv::Mat target = WrapPixels(output, out);
    if (!colour && !deepen) {
        DecodeInChunks(input, in, samples, workBits, finish);
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    cv::Mat decoded = DecodedView(input, in, workBits, 0);
    if (!deepen) {
        ColourInBands(decoded, in, out, workBits, target, finish);
        return KESTREL_IPL_RETURN_CODE_SUCCESS;
    }
    cv::Mat coloured = decoded;
    if (colour) {
        const std::size_t bytes = static_cast<std::size_t>(samples) * (workBits == 8 ? 1 : 2);
        coloured = cv::Mat(decoded.rows, decoded.cols, MatType(workBits, out.channels), Scratch(1, bytes));
        ConvertColour(decoded, in, out, workBits, coloured);
    }
    DeepenInChunks(coloured, workBits, out, samples, finish, colour && HasAlpha(out) && !HasAlpha(in));
    return KESTREL_IPL_RETURN_CODE_SUCCESS;
}

KESTREL_IPL_RETURN_CODE ConvertImage(KESTREL_IPL_IMAGE_CONVERTER converter, KESTREL_IPL_IMAGE input,
                                     uint32_t outputPixelFormat, KESTREL_IPL_GAMMA_CORRECTOR corrector,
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
        std::shared_ptr<const Curve> curve;
        if (corrector && (rc = CurrentCurve(corrector, *out, curve)) != KESTREL_IPL_RETURN_CODE_SUCCESS) {
            return rc;
        }
        std::unique_ptr<KESTREL_IPL_IMAGE_T> made(NewImage(out, input->width, input->height));
        rc = Convert(*input, *in, *out, curve.get(), *made);
        if (rc == KESTREL_IPL_RETURN_CODE_SUCCESS) {
            *output = made.release();
        }
        return rc;
    });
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
    return ConvertImage(converter, input, outputPixelFormat, nullptr, output);
}

KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_ConvertGammaCorrected(KESTREL_IPL_IMAGE_CONVERTER converter,
                                                                         KESTREL_IPL_IMAGE input,
                                                                         uint32_t outputPixelFormat,
                                                                         KESTREL_IPL_GAMMA_CORRECTOR corrector,
                                                                         KESTREL_IPL_IMAGE* output)
{
    return ConvertImage(converter, input, outputPixelFormat, corrector, output);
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
