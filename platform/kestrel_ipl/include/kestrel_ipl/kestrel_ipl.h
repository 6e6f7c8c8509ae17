/* Image-processing library: images, pixel formats, conversion, transforms, gamma,
 * histograms and pixel lines behind a plain C interface.
 *
 * Conventions:
 * - Every function returns a KESTREL_IPL_RETURN_CODE, 0 on success; results come back
 *   through the out-pointers given last. On failure the calling thread's last error
 *   (KESTREL_IPL_GetLastError) holds the code and a description.
 * - Objects are opaque handles. Destruct functions accept a null handle.
 * - Lists take two calls: with a null array the element count is written; with an array
 *   the count passed in is its capacity, and the count actually written comes back.
 * - Unpacked 10 and 12 bit formats hold one little-endian 16-bit word per channel with
 *   the value in the low bits. Rows carry no padding. The bit-packed formats (10p, 12p,
 *   10g40QVR, 12g24QVR) are one continuous stream over the whole image.
 * - Handles may be used from several threads at once; an image whose pixels are changed
 *   in place must not be read by another thread during that call.
 */
#ifndef KESTREL_IPL_KESTREL_IPL_H
#define KESTREL_IPL_KESTREL_IPL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTREL_IPL_BUILDING_LIBRARY)
#define KESTREL_IPL_API __attribute__((visibility("default")))
#else
#define KESTREL_IPL_API
#endif

typedef int32_t KESTREL_IPL_RETURN_CODE;

#define KESTREL_IPL_RETURN_CODE_SUCCESS 0
#define KESTREL_IPL_RETURN_CODE_ERROR 1
#define KESTREL_IPL_RETURN_CODE_INVALID_HANDLE 2
#define KESTREL_IPL_RETURN_CODE_IO_ERROR 3
#define KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL 4
#define KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT 5
#define KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE 6
#define KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED 7
#define KESTREL_IPL_RETURN_CODE_FORMAT_INTERPRETATION_ERROR 8
#define KESTREL_IPL_RETURN_CODE_NOT_SUPPORTED 9
#define KESTREL_IPL_RETURN_CODE_NOT_PERMITTED 10
#define KESTREL_IPL_RETURN_CODE_BUSY 11
#define KESTREL_IPL_RETURN_CODE_TIMEOUT 12

typedef struct KESTREL_IPL_IMAGE_T* KESTREL_IPL_IMAGE;
typedef struct KESTREL_IPL_IMAGE_CONVERTER_T* KESTREL_IPL_IMAGE_CONVERTER;
typedef struct KESTREL_IPL_IMAGE_TRANSFORMER_T* KESTREL_IPL_IMAGE_TRANSFORMER;
typedef struct KESTREL_IPL_GAMMA_CORRECTOR_T* KESTREL_IPL_GAMMA_CORRECTOR;
typedef struct KESTREL_IPL_HISTOGRAM_T* KESTREL_IPL_HISTOGRAM;
typedef struct KESTREL_IPL_PIXEL_LINE_T* KESTREL_IPL_PIXEL_LINE;
typedef struct KESTREL_IPL_HOST_GAIN_T* KESTREL_IPL_HOST_GAIN;

typedef uint32_t KESTREL_IPL_PIXEL_FORMAT;

#define KESTREL_IPL_PIXEL_FORMAT_INVALID 0x00000000u
#define KESTREL_IPL_PIXEL_FORMAT_MONO8 0x01080001u
#define KESTREL_IPL_PIXEL_FORMAT_MONO10 0x01100003u
#define KESTREL_IPL_PIXEL_FORMAT_MONO12 0x01100005u
#define KESTREL_IPL_PIXEL_FORMAT_MONO10P 0x010A0046u
#define KESTREL_IPL_PIXEL_FORMAT_MONO12P 0x010C0047u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GR8 0x01080008u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8 0x01080009u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GB8 0x0108000Au
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_BG8 0x0108000Bu
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GR10 0x0110000Cu
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_RG10 0x0110000Du
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GB10 0x0110000Eu
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_BG10 0x0110000Fu
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GR12 0x01100010u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12 0x01100011u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GB12 0x01100012u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_BG12 0x01100013u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_BG10P 0x010A0052u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GB10P 0x010A0054u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GR10P 0x010A0056u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_RG10P 0x010A0058u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_BG12P 0x010C0053u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GB12P 0x010C0055u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GR12P 0x010C0057u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12P 0x010C0059u
#define KESTREL_IPL_PIXEL_FORMAT_RGB8 0x02180014u
#define KESTREL_IPL_PIXEL_FORMAT_BGR8 0x02180015u
#define KESTREL_IPL_PIXEL_FORMAT_RGBA8 0x02200016u
#define KESTREL_IPL_PIXEL_FORMAT_BGRA8 0x02200017u
#define KESTREL_IPL_PIXEL_FORMAT_RGB10 0x02300018u
#define KESTREL_IPL_PIXEL_FORMAT_BGR10 0x02300019u
#define KESTREL_IPL_PIXEL_FORMAT_RGB12 0x0230001Au
#define KESTREL_IPL_PIXEL_FORMAT_BGR12 0x0230001Bu
#define KESTREL_IPL_PIXEL_FORMAT_RGB10P32 0x0220001Du
#define KESTREL_IPL_PIXEL_FORMAT_BGR10P32 0x0220001Eu
#define KESTREL_IPL_PIXEL_FORMAT_BGRA10 0x0240004Cu
#define KESTREL_IPL_PIXEL_FORMAT_BGRA12 0x0240004Eu
#define KESTREL_IPL_PIXEL_FORMAT_RGBA10 0x0240005Fu
#define KESTREL_IPL_PIXEL_FORMAT_RGBA12 0x02400061u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_RG10G40QVR 0x40000001u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GB10G40QVR 0x40000002u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GR10G40QVR 0x40000003u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_BG10G40QVR 0x40000004u
#define KESTREL_IPL_PIXEL_FORMAT_MONO10G40QVR 0x4000000Fu
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_RG12G24QVR 0x40000011u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GB12G24QVR 0x40000012u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_GR12G24QVR 0x40000013u
#define KESTREL_IPL_PIXEL_FORMAT_BAYER_BG12G24QVR 0x40000014u
#define KESTREL_IPL_PIXEL_FORMAT_MONO12G24QVR 0x4000001Fu

/* Line orientations of KESTREL_IPL_PixelLine_Construct. */
#define KESTREL_IPL_PIXEL_LINE_HORIZONTAL 0u
#define KESTREL_IPL_PIXEL_LINE_VERTICAL 1u

/* Last error of the calling thread. With a null text: the code and the text's size in
 * bytes, terminating NUL included. With a text buffer of *size bytes: the code and the
 * text. The query itself never changes the last error. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GetLastError(int32_t* code, char* text, uint64_t* size);

/* Images. Construct(0, 0, 0) gives a valid empty image. ConstructFromBuffer wraps foreign
 * memory without a copy; it must stay valid while the image lives. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_Construct(uint32_t pixelFormat, uint64_t width,
                                                                    uint64_t height, KESTREL_IPL_IMAGE* image);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_ConstructFromBuffer(uint32_t pixelFormat, void* data,
                                                                              uint64_t size, uint64_t width,
                                                                              uint64_t height,
                                                                              KESTREL_IPL_IMAGE* image);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_Destruct(KESTREL_IPL_IMAGE image);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetPixelFormat(KESTREL_IPL_IMAGE image,
                                                                         uint32_t* pixelFormat);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetWidth(KESTREL_IPL_IMAGE image, uint64_t* width);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetHeight(KESTREL_IPL_IMAGE image, uint64_t* height);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetData(KESTREL_IPL_IMAGE image, uint8_t** data);
/* Only for byte-aligned formats; bit-packed ones answer IMAGE_FORMAT_NOT_SUPPORTED. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_GetPixelPointer(KESTREL_IPL_IMAGE image, uint64_t x,
                                                                          uint64_t y, uint8_t** pixel);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Image_Clone(KESTREL_IPL_IMAGE image, KESTREL_IPL_IMAGE* clone);

/* Pixel formats. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetStorageSize(uint32_t pixelFormat,
                                                                               uint64_t pixelCount, uint64_t* bytes);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetNumChannels(uint32_t pixelFormat,
                                                                               uint64_t* channels);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetBitsPerChannel(uint32_t pixelFormat, uint64_t* bits);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelFormat_GetMaxValue(uint32_t pixelFormat, uint32_t* maxValue);

/* Conversion. Depth changes shift bits (down: drop the low bits, up: append zeros);
 * Bayer to colour demosaics bilinearly; colour to mono uses the luma weights
 * 0.299, 0.587, 0.114; added alpha is the format's maximum. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_Construct(KESTREL_IPL_IMAGE_CONVERTER* converter);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_Destruct(KESTREL_IPL_IMAGE_CONVERTER converter);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_Convert(KESTREL_IPL_IMAGE_CONVERTER converter,
                                                                           KESTREL_IPL_IMAGE input,
                                                                           uint32_t outputPixelFormat,
                                                                           KESTREL_IPL_IMAGE* output);
/* Convert followed by GammaCorrector_ApplyInPlace on the result, bit for bit, with the
 * corrector's value read once at the start; the curve is applied while the conversion
 * writes, not in a pass of its own. Mirroring and rotation only move pixels, so they may
 * come before or after. A null corrector, or a gamma of 1, converts alone; otherwise an
 * output format that gamma correction refuses fails the call and no image is made. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_ConvertGammaCorrected(
    KESTREL_IPL_IMAGE_CONVERTER converter, KESTREL_IPL_IMAGE input, uint32_t outputPixelFormat,
    KESTREL_IPL_GAMMA_CORRECTOR corrector, KESTREL_IPL_IMAGE* output);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageConverter_GetSupportedOutputPixelFormats(
    KESTREL_IPL_IMAGE_CONVERTER converter, uint32_t inputPixelFormat, uint32_t* pixelFormats, uint64_t* count);

/* Mirroring and rotation in place (rotation clockwise, by 90, 180 or 270 degrees). A Bayer
 * image gets the code of the pattern its transformed pixels have. Byte-aligned formats only. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE
KESTREL_IPL_ImageTransformer_Construct(KESTREL_IPL_IMAGE_TRANSFORMER* transformer);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE
KESTREL_IPL_ImageTransformer_Destruct(KESTREL_IPL_IMAGE_TRANSFORMER transformer);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE
KESTREL_IPL_ImageTransformer_MirrorLeftRightInPlace(KESTREL_IPL_IMAGE_TRANSFORMER transformer, KESTREL_IPL_IMAGE image);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE
KESTREL_IPL_ImageTransformer_MirrorUpDownInPlace(KESTREL_IPL_IMAGE_TRANSFORMER transformer, KESTREL_IPL_IMAGE image);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(
    KESTREL_IPL_IMAGE_TRANSFORMER transformer, KESTREL_IPL_IMAGE image);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_ImageTransformer_RotateInPlace(
    KESTREL_IPL_IMAGE_TRANSFORMER transformer, KESTREL_IPL_IMAGE image, uint16_t angleDegrees);

/* Gamma: out = max * (in / max)^(1 / gamma) on every colour channel, alpha untouched.
 * SetGamma refuses values that are not finite or outside [min, max] with OUT_OF_RANGE
 * and keeps the previous value. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_Construct(KESTREL_IPL_GAMMA_CORRECTOR* corrector);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_Destruct(KESTREL_IPL_GAMMA_CORRECTOR corrector);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_GetGamma(KESTREL_IPL_GAMMA_CORRECTOR corrector,
                                                                            float* gamma);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_GetGammaMin(KESTREL_IPL_GAMMA_CORRECTOR corrector,
                                                                               float* gamma);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_GetGammaMax(KESTREL_IPL_GAMMA_CORRECTOR corrector,
                                                                               float* gamma);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_SetGamma(KESTREL_IPL_GAMMA_CORRECTOR corrector,
                                                                            const float* gamma);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_GammaCorrector_ApplyInPlace(KESTREL_IPL_GAMMA_CORRECTOR corrector,
                                                                                KESTREL_IPL_IMAGE image);

/* Histogram: one channel per channel of the format, max + 1 bins each. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_Construct(KESTREL_IPL_IMAGE image,
                                                                        KESTREL_IPL_HISTOGRAM* histogram);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_Destruct(KESTREL_IPL_HISTOGRAM histogram);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetPixelFormat(KESTREL_IPL_HISTOGRAM histogram,
                                                                             uint32_t* pixelFormat);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetNumChannels(KESTREL_IPL_HISTOGRAM histogram,
                                                                             uint64_t* channels);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetPixelSum(KESTREL_IPL_HISTOGRAM histogram,
                                                                          uint64_t channel, uint64_t* sum);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetPixelCount(KESTREL_IPL_HISTOGRAM histogram,
                                                                            uint64_t channel, uint64_t* count);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_Histogram_GetBins(KESTREL_IPL_HISTOGRAM histogram, uint64_t channel,
                                                                      uint64_t* bins, uint64_t* count);

/* Pixel line: one row (horizontal) or column (vertical) of an image, every channel. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_Construct(KESTREL_IPL_IMAGE image, uint32_t orientation,
                                                                        uint64_t index, KESTREL_IPL_PIXEL_LINE* line);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_Destruct(KESTREL_IPL_PIXEL_LINE line);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetCoordinate(KESTREL_IPL_PIXEL_LINE line,
                                                                            uint64_t* index);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetPixelFormat(KESTREL_IPL_PIXEL_LINE line,
                                                                             uint32_t* pixelFormat);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetOrientation(KESTREL_IPL_PIXEL_LINE line,
                                                                             uint32_t* orientation);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetNumChannels(KESTREL_IPL_PIXEL_LINE line,
                                                                             uint64_t* channels);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_PixelLine_GetValues(KESTREL_IPL_PIXEL_LINE line, uint64_t channel,
                                                                        uint32_t* values, uint64_t* count);

/* Host gain. The library creates no host-gain objects, so every call answers
 * INVALID_HANDLE. */
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetMasterGainMin(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetMasterGainMax(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetRedGainMin(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetRedGainMax(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetGreenGainMin(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetGreenGainMax(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetBlueGainMin(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetBlueGainMax(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetRedGain(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetGreenGain(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_GetBlueGain(KESTREL_IPL_HOST_GAIN gain, float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_SetRedGain(KESTREL_IPL_HOST_GAIN gain, const float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_SetGreenGain(KESTREL_IPL_HOST_GAIN gain,
                                                                          const float* value);
KESTREL_IPL_API KESTREL_IPL_RETURN_CODE KESTREL_IPL_HostGain_SetBlueGain(KESTREL_IPL_HOST_GAIN gain,
                                                                         const float* value);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_IPL_KESTREL_IPL_H */
