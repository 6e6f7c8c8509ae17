#include "img/gui/QImageConversion.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "crumbix/CustomException.h"
#include "crumbix/StatusCode.h"
#include "kestrel/ipl/ImageConverter.h"
#include "liblumeyard/Modules.h"

namespace img::gui {

namespace {

constexpr std::uint32_t kMono8 = 0x01080001u;
constexpr std::uint32_t kBayerGR8 = 0x01080008u;
constexpr std::uint32_t kBayerRG8 = 0x01080009u;
constexpr std::uint32_t kBayerGB8 = 0x0108000Au;
constexpr std::uint32_t kBayerBG8 = 0x0108000Bu;
constexpr std::uint32_t kRGB8 = 0x02180014u;
constexpr std::uint32_t kRGBa8 = 0x02200016u;
constexpr std::uint32_t kRGB10p32 = 0x0220001Du;

[[noreturn]] void Throw(crumbix::StatusCode status, const char* function, int line, const std::string& text)
{
    throw crumbix::MakeModuleException<liblumeyard::Modules::Camera>(status, crumbix::MakeLocation(function, line),
                                                                     text);
}

int ToInt(std::uint64_t value, const char* function, int line)
{
    // Narrowing a larger size would make the row copy overrun the QImage.
    if (value > static_cast<std::uint64_t>(INT_MAX)) {
        Throw(crumbix::StatusCode::InvalidParameter, function, line,
              "Invalid Parameter: Image size " + std::to_string(value) + " exceeds QImage's limit!");
    }
    return static_cast<int>(value);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::uint32_t EightBitTarget(std::uint32_t code, std::uint64_t channels)
{
    if (channels == 1) {
        const std::string name = kestrel::ipl::PixelFormatName(code);
        if (StartsWith(name, "BayerRG")) {
            return kBayerRG8;
        }
        if (StartsWith(name, "BayerGR")) {
            return kBayerGR8;
        }
        if (StartsWith(name, "BayerGB")) {
            return kBayerGB8;
        }
        if (StartsWith(name, "BayerBG")) {
            return kBayerBG8;
        }
        return kMono8;
    }
    if (channels == 3) {
        return kRGB8;
    }
    Throw(crumbix::StatusCode::NotImplemented, "img::gui::ConvertToQImage", __LINE__, "Pixel format not supported.");
}

// The toolkit's format for pixels it shows as they are, or Format_Invalid.
QImage::Format ShownAsIs(std::uint32_t code)
{
    const kestrel::ipl::PixelFormat format(code);
    if (code == kRGB8) {
        return QImage::Format_RGB888;
    }
    if (code == kRGBa8) {
        return QImage::Format_RGBA8888;
    }
    if (format.BitsPerChannel() == 8 && format.ChannelCount() == 1) {
        return QImage::Format_Grayscale8;
    }
    return QImage::Format_Invalid;
}

}  // namespace

int ImageWidth(const kestrel::ipl::Image& image)
{
    return ToInt(image.Width(), "img::gui::ImageWidth", __LINE__);
}

int ImageHeight(const kestrel::ipl::Image& image)
{
    return ToInt(image.Height(), "img::gui::ImageHeight", __LINE__);
}

QImage AllocateQImage(int width, int height, QImage::Format format)
{
    QImage result(width, height, format);
    if (!result.isNull()) {
        return result;
    }
    if (width <= 0 || height <= 0) {
        Throw(crumbix::StatusCode::NoData, "img::gui::AllocateQImage", __LINE__, "No data: Could not allocate QImage!");
    }
    Throw(crumbix::StatusCode::OutOfMemory, "img::gui::AllocateQImage", __LINE__,
          "Out of memory: Could not allocate QImage!");
}

void CopyImageRows(QImage& target, const kestrel::ipl::Image& image)
{
    const auto rows = static_cast<std::uint64_t>(std::max(target.height(), 0));
    const auto lineBytes = static_cast<std::uint64_t>(std::max(target.bytesPerLine(), 0));
    for (std::uint64_t y = 0; y < image.Height() && y < rows; ++y) {
        const std::uint64_t rowBytes = kestrel::ipl::PixelFormat(image.PixelFormat()).StorageSize(image.Width());
        std::memcpy(target.scanLine(static_cast<int>(y)), image.PixelPointer(0, y),
                    static_cast<std::size_t>(std::min(rowBytes, lineBytes)));
    }
}

QImage Convert8BitFormatToQImage(const kestrel::ipl::Image& image)
{
    const int width = ImageWidth(image);
    const int height = ImageHeight(image);
    const QImage::Format qtFormat = ShownAsIs(image.PixelFormat());
    if (qtFormat == QImage::Format_Invalid) {
        Throw(crumbix::StatusCode::InvalidParameter, "img::gui::Convert8BitFormatToQImage", __LINE__,
              "Invalid Parameter: No 8 Bit Format!");
    }
    QImage result = AllocateQImage(width, height, qtFormat);
    CopyImageRows(result, image);
    return result;
}

QImage ShareAsQImage(std::shared_ptr<const kestrel::ipl::Image> image)
{
    if (!image) {
        Throw(crumbix::StatusCode::NoData, "img::gui::ShareAsQImage", __LINE__, "No data: No image!");
    }
    const QImage::Format qtFormat = ShownAsIs(image->PixelFormat());
    const auto address = reinterpret_cast<std::uintptr_t>(image->Data());
    if (qtFormat == QImage::Format_Invalid || address == 0) {
        return ConvertToQImage(*image);
    }
    const std::uint64_t row = kestrel::ipl::PixelFormat(image->PixelFormat()).StorageSize(image->Width());
    const std::uint64_t stride =
        image->Height() > 1 ? static_cast<std::uint64_t>(image->PixelPointer(0, 1) - image->PixelPointer(0, 0)) : row;
    // Qt asks for 32-bit aligned scan lines in memory it does not own; frames of other widths
    // are copied into rows it pads itself.
    if (address % 4 != 0 || stride < row || stride % 4 != 0 || stride > static_cast<std::uint64_t>(INT_MAX)) {
        return ConvertToQImage(*image);
    }
    using Holder = std::shared_ptr<const kestrel::ipl::Image>;
    const int width = ImageWidth(*image);
    const int height = ImageHeight(*image);
    const std::uint8_t* pixels = image->Data();
    auto* holder = new Holder(std::move(image));
    const QImage shared(
        pixels, width, height, static_cast<int>(stride), qtFormat, [](void* held) { delete static_cast<Holder*>(held); },
        holder);
    if (shared.isNull()) {
        // Refused before it took the holder.
        const Holder refused = std::move(*holder);
        delete holder;
        return ConvertToQImage(*refused);
    }
    return shared;
}

QImage ConvertToQImage(const kestrel::ipl::Image& image)
{
    // Shared by every camera's processing thread; the library converts concurrently on one handle.
    static const kestrel::ipl::ImageConverter converter;
    const std::uint32_t code = image.PixelFormat();
    const kestrel::ipl::PixelFormat format(code);
    if (format.BitsPerChannel() == 8) {
        return Convert8BitFormatToQImage(image);
    }
    if (code == kRGB10p32) {
        QImage result = AllocateQImage(ImageWidth(image), ImageHeight(image), QImage::Format_BGR30);
        CopyImageRows(result, image);
        return result;
    }
    const kestrel::ipl::Image converted = converter.Convert(image, EightBitTarget(code, format.ChannelCount()));
    return Convert8BitFormatToQImage(converted);
}

}  // namespace img::gui
