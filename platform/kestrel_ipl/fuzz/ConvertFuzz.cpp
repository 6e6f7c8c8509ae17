// Image conversion over any format, size and bytes: the input names the input format (one
// the library knows, or any 32-bit code), the size and the output format, then the pixels.
#include "kestrel_ipl/kestrel_ipl.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Decodes a fixed header into two pixel formats and a size, wraps the remaining bytes as an image,
// and converts it to each output format the converter lists and then to the requested one; error
// codes are tolerated, so bad input just ends early.
const uint32_t kKnownFormats[] = {
    0x01080001u, 0x01100003u, 0x01100005u, 0x010A0046u, 0x010C0047u, 0x01080008u, 0x01080009u, 0x0108000Au,
    0x0108000Bu, 0x0110000Cu, 0x0110000Du, 0x0110000Eu, 0x0110000Fu, 0x01100010u, 0x01100011u, 0x01100012u,
    0x01100013u, 0x010A0052u, 0x010A0054u, 0x010A0056u, 0x010A0058u, 0x010C0053u, 0x010C0055u, 0x010C0057u,
    0x010C0059u, 0x02180014u, 0x02180015u, 0x02200016u, 0x02200017u, 0x02300018u, 0x02300019u, 0x0230001Au,
    0x0230001Bu, 0x0220001Du, 0x0220001Eu, 0x0240004Cu, 0x0240004Eu, 0x0240005Fu, 0x02400061u, 0x01100007u,
};
constexpr size_t kKnown = sizeof kKnownFormats / sizeof kKnownFormats[0];

// Takes five bytes, a selector and a raw code. With 40 table entries, selectors 0 to 79 pick from
// the table (45 gives entry 5) and 80 to 255 use the raw code; at 128 entries no selector would be
// left for raw codes.
uint32_t Format(const uint8_t* code)
{
    uint32_t raw = 0;
    // Copied bytewise because code + 1 need not be aligned for a uint32_t.
    std::memcpy(&raw, code + 1, sizeof raw);
    return code[0] < 2 * kKnown ? kKnownFormats[code[0] % kKnown] : raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Input format at 0, width at 5, height at 7, output format at 9, pixels from 14.
    constexpr size_t kHeader = 5 + 2 + 2 + 5;
    if (size < kHeader)
        return 0;
    const uint32_t input = Format(data);
    // Low byte first: 0x40, 0x01 gives 320.
    const uint64_t width = data[5] | (data[6] << 8);
    const uint64_t height = data[7] | (data[8] << 8);
    const uint32_t requested = Format(data + 9);
    // The image wraps this copy without owning it, so the string must outlive the image.
    std::string pixels(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

    KESTREL_IPL_IMAGE image = nullptr;
    if (KESTREL_IPL_Image_ConstructFromBuffer(input, pixels.data(), pixels.size(), width, height, &image) !=
        KESTREL_IPL_RETURN_CODE_SUCCESS)
        return 0;
    KESTREL_IPL_IMAGE_CONVERTER converter = nullptr;
    KESTREL_IPL_ImageConverter_Construct(&converter);
    uint32_t outputs[64];
    // Capacity going in, number of formats written coming out.
    uint64_t count = 64;
    if (KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter, input, outputs, &count) ==
            KESTREL_IPL_RETURN_CODE_SUCCESS &&
        count > 0) {
        // Every supported output once, then the requested one, supported or not.
        for (uint64_t k = 0; k < count && k < 64; ++k) {
            KESTREL_IPL_IMAGE output = nullptr;
            if (KESTREL_IPL_ImageConverter_Convert(converter, image, outputs[k], &output) ==
                KESTREL_IPL_RETURN_CODE_SUCCESS)
                KESTREL_IPL_Image_Destruct(output);
        }
    }
    // Also reaches the refusals for unknown codes and unsupported pairs, which leave no output to
    // destroy.
    KESTREL_IPL_IMAGE output = nullptr;
    if (KESTREL_IPL_ImageConverter_Convert(converter, image, requested, &output) == KESTREL_IPL_RETURN_CODE_SUCCESS)
        KESTREL_IPL_Image_Destruct(output);
    KESTREL_IPL_ImageConverter_Destruct(converter);
    KESTREL_IPL_Image_Destruct(image);
    return 0;
}
