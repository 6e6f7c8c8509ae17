/*
 * Turns a description, given as plain XML or as a zip archive, into its XML text. DescriptionXml
 * looks at the first four bytes: an archive goes to Unzip, other non-empty input comes back as a
 * copy. Unzip finds the end record, walks the central directory and unpacks the one .xml entry,
 * through Inflate where it is deflated. Archive fields are read through Reader, which checks
 * bounds, and a failed check ends in Damaged, which throws, so no partial text is returned.
 */
#include "Description.h"

#include "kestrel_genapi/NodeMap.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

namespace kestrel_genapi {
namespace {

// Descriptions are a few MB at most; the bound keeps a hostile size field from
// exhausting memory.
constexpr uint64_t kMaxXmlSize = 64u * 1024u * 1024u;

[[noreturn]] void Damaged(const std::string& what)
{
    throw Error(ErrorCode::InvalidArgument, "Description archive is damaged: " + what);
}

class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    // Zip fields are little-endian and are put together byte by byte, so neither alignment nor the
    // host's byte order matters: 50 4B 03 04 reads as 0x04034B50.
    uint32_t U16(uint64_t offset) const { return Byte(offset) | (Byte(offset + 1) << 8); }
    uint32_t U32(uint64_t offset) const { return U16(offset) | (U16(offset + 2) << 16); }
    void Need(uint64_t offset, uint64_t size) const
    {
        // Compares against what is left instead of adding, as offset + size could wrap. With 10
        // bytes, offset 8 and size 4, the test is 4 > 2 and the archive is refused.
        if (offset > data_.size() || size > data_.size() - offset)
            Damaged("truncated");
    }
    std::string_view Slice(uint64_t offset, uint64_t size) const
    {
        Need(offset, size);
        return data_.substr(offset, size);
    }
    size_t Size() const { return data_.size(); }

private:
    uint32_t Byte(uint64_t offset) const
    {
        Need(offset, 1);
        return static_cast<unsigned char>(data_[offset]);
    }
    std::string_view data_;
};

bool EndsWithXml(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".xml";
}

// The buffer has exactly the declared size: a longer stream runs out of room before Z_STREAM_END,
// and a shorter one leaves produced below expected. Negative window bits select raw deflate, since
// zip entries carry no zlib header.
std::string Inflate(std::string_view compressed, uint64_t expected)
{
    std::string out(expected, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        Damaged("inflate failed to start");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const uint64_t produced = stream.total_out;
    // Released before the check, because Damaged throws and would leave zlib's state allocated.
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != expected)
        Damaged("compressed data does not match its size");
    return out;
}

std::string Unzip(std::string_view archive)
{
    const Reader zip(archive);
    // The end-of-central-directory record sits in the last 64 KiB + 22 bytes.
    if (zip.Size() < 22)
        Damaged("too short");
    uint64_t eocd = zip.Size() - 22;
    // A comment of up to 65535 bytes may follow the record, so the search steps back that far: for
    // 100000 bytes it runs from 99978 down to 34443.
    const uint64_t lowest = zip.Size() > 22 + 0xFFFF ? zip.Size() - 22 - 0xFFFF : 0;
    while (zip.U32(eocd) != 0x06054b50u) {
        if (eocd == lowest)
            Damaged("no central directory");
        --eocd;
    }
    const uint32_t entries = zip.U16(eocd + 10);
    uint64_t entry = zip.U32(eocd + 16);

    std::string found;
    bool haveXml = false;
    for (uint32_t i = 0; i < entries; ++i) {
        if (zip.U32(entry) != 0x02014b50u)
            Damaged("bad central directory entry");
        const uint32_t flags = zip.U16(entry + 8);
        const uint32_t method = zip.U16(entry + 10);
        const uint32_t crc = zip.U32(entry + 16);
        const uint64_t compressedSize = zip.U32(entry + 20);
        const uint64_t size = zip.U32(entry + 24);
        const uint32_t nameLength = zip.U16(entry + 28);
        const uint32_t extraLength = zip.U16(entry + 30);
        const uint32_t commentLength = zip.U16(entry + 32);
        const uint64_t local = zip.U32(entry + 42);
        const std::string_view name = zip.Slice(entry + 46, nameLength);
        // Moves on before the first continue, so a skipped entry still leads to the next one.
        entry += 46u + nameLength + extraLength + commentLength;

        if (!EndsWithXml(name))
            continue;
        if (haveXml)
            Damaged("more than one .xml file");
        if ((flags & 1u) != 0)
            Damaged("encrypted");
        // Checked before Inflate allocates this many bytes; it also keeps the uInt casts of the
        // unpacked size exact.
        if (size > kMaxXmlSize)
            Damaged("file too large");
        if (zip.U32(local) != 0x04034b50u)
            Damaged("bad local header");
        // The local header has its own name and extra lengths, which may differ from the central
        // entry's, so the data start is computed from these.
        const uint64_t dataOffset = local + 30u + zip.U16(local + 26) + zip.U16(local + 28);
        const std::string_view data = zip.Slice(dataOffset, compressedSize);
        if (compressedSize > std::numeric_limits<uInt>::max())
            Damaged("file too large");
        if (method == 0) {
            if (compressedSize != size)
                Damaged("stored size mismatch");
            found.assign(data);
        } else if (method == 8) {
            found = Inflate(data, size);
        } else {
            Damaged("unsupported compression method " + std::to_string(method));
        }
        if (crc32(0, reinterpret_cast<const Bytef*>(found.data()), static_cast<uInt>(found.size())) != crc)
            Damaged("checksum mismatch");
        haveXml = true;
    }
    if (!haveXml)
        Damaged("no .xml file");
    return found;
}

}  // namespace

std::string DescriptionXml(std::string_view description)
{
    if (description.size() >= 4 && description.substr(0, 4) == std::string_view("PK\x03\x04", 4))
        return Unzip(description);
    if (description.empty())
        throw Error(ErrorCode::InvalidArgument, "Description is empty");
    return std::string(description);
}

}  // namespace kestrel_genapi
