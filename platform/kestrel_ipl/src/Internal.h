#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "kestrel_ipl/kestrel_ipl.h"

namespace kestrel_ipl {

// ---- last error ----------------------------------------------------------------------

// Records the failure as the calling thread's last error and returns its code.
KESTREL_IPL_RETURN_CODE Fail(KESTREL_IPL_RETURN_CODE code, const std::string& text);

// Runs one API body; anything thrown inside becomes a failure instead of crossing the C border.
template <typename Body>
KESTREL_IPL_RETURN_CODE Guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Fail(KESTREL_IPL_RETURN_CODE_ERROR, "Out of memory.");
    } catch (const std::exception& e) {
        return Fail(KESTREL_IPL_RETURN_CODE_ERROR, std::string("Internal error: ") + e.what());
    } catch (...) {
        return Fail(KESTREL_IPL_RETURN_CODE_ERROR, "Internal error.");
    }
}

std::string HexCode(std::uint32_t code);

// ---- pixel formats -------------------------------------------------------------------

// How samples are stored. U8 and U16 hold one sample per byte or little-endian word;
// the others are bit-packed streams over the whole image.
enum class Layout { U8, U16, P10, P12, G40, G24, P32 };
enum class Model { Mono, Bayer, RGB, BGR, RGBa, BGRa };
// Colour of the top-left pixel and its right neighbour.
enum class Cfa { None, RG, GR, GB, BG };

struct FormatInfo {
    std::uint32_t code;
    Model model;
    Cfa cfa;
    std::uint32_t bits;
    std::uint32_t channels;
    Layout layout;
};

const FormatInfo* FindFormat(std::uint32_t code);
// Every named format except Invalid, in code-table order.
const FormatInfo* FormatsBegin();
const FormatInfo* FormatsEnd();
// The unpacked format with these properties, or null.
const FormatInfo* FindUnpacked(Model model, Cfa cfa, std::uint32_t bits);

// False when the byte count does not fit 64 bits.
bool StorageSize(const FormatInfo& format, std::uint64_t pixelCount, std::uint64_t& bytes);
// Bytes of one pixel for byte-aligned formats, 0 for bit-packed ones.
std::uint64_t PixelBytes(const FormatInfo& format);
inline std::uint32_t MaxValue(const FormatInfo& format)
{
    return (1u << format.bits) - 1u;
}
inline bool IsUnpacked(const FormatInfo& format)
{
    return format.layout == Layout::U8 || format.layout == Layout::U16;
}
inline bool HasAlpha(const FormatInfo& format)
{
    return format.model == Model::RGBa || format.model == Model::BGRa;
}

// Sample number `index` (pixel index times channels plus channel) of a stored image.
std::uint32_t ReadSample(const FormatInfo& format, const std::uint8_t* data, std::uint64_t index);

// ---- memory --------------------------------------------------------------------------

// Uninitialised memory from a process-wide free list keyed by size, so that images of
// the same size made frame after frame reuse their pages instead of faulting in new ones.
class PooledBuffer {
public:
    PooledBuffer() = default;
    explicit PooledBuffer(std::size_t size);
    PooledBuffer(PooledBuffer&& other) noexcept;
    PooledBuffer& operator=(PooledBuffer&& other) noexcept;
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;
    ~PooledBuffer();

    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void Release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Per-thread scratch memory that grows and is kept; `slot` separates concurrent uses
// within one call.
std::uint8_t* Scratch(unsigned slot, std::size_t size);

}  // namespace kestrel_ipl

// ---- objects behind the handles ------------------------------------------------------

struct KESTREL_IPL_IMAGE_T {
    static constexpr std::uint32_t kMagic = 0x494d4731u;
    std::uint32_t magic = kMagic;
    std::uint32_t pixelFormat = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    kestrel_ipl::PooledBuffer storage;  // empty for images over foreign memory
};

namespace kestrel_ipl {

inline bool IsValid(const KESTREL_IPL_IMAGE_T* image)
{
    return image && image->magic == KESTREL_IPL_IMAGE_T::kMagic;
}

KESTREL_IPL_RETURN_CODE InvalidHandle(const char* what);
KESTREL_IPL_RETURN_CODE NullArgument(const char* what);

// The image's format, or null after recording the failure in `result`.
const FormatInfo* ImageFormat(const KESTREL_IPL_IMAGE_T* image, KESTREL_IPL_RETURN_CODE& result);

// The image's format when its pixels are byte-aligned, or null after recording the failure.
const FormatInfo* ByteAlignedFormat(const KESTREL_IPL_IMAGE_T* image, const char* operation,
                                    KESTREL_IPL_RETURN_CODE& result);

// A new owning image of uninitialised pixels.
KESTREL_IPL_IMAGE_T* NewImage(const FormatInfo* format, std::uint64_t width, std::uint64_t height);

}  // namespace kestrel_ipl
