// Description-file URLs of module ports, and reading the description from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DescriptionUrl.h"

namespace kestrel::lib {
namespace {

using kestrel_genapi::Error;
using kestrel_genapi::ErrorCode;

// One accepted URL and the fields it must give. A file URL has no place in the port, so its
// address and size are expected as 0.
struct UrlCase {
    const char* url;
    DescriptionUrl::Scheme scheme;
    const char* fileName;
    uint64_t address;
    uint64_t size;
};

TEST(DescriptionUrl, ReadsLocalAndFileUrls)
{
    // The numbers are hexadecimal without needing a prefix, so 10000 is 0x10000. File names lose
    // their query and have their escapes decoded, so %20 becomes a blank; a relative path stays
    // relative.
    const UrlCase cases[] = {
        {"Local:qvr_cam.zip;10000;2A00", DescriptionUrl::Scheme::Local, "qvr_cam.zip", 0x10000, 0x2A00},
        {"local:///tl.xml;F0000000;2b7c?SchemaVersion=1.1.0", DescriptionUrl::Scheme::Local, "tl.xml", 0xF0000000,
         0x2B7C},
        {"LOCAL:dev.xml; 0x200 ; 0x10 ", DescriptionUrl::Scheme::Local, "dev.xml", 0x200, 0x10},
        {"file:///opt/cams/My%20Camera.xml", DescriptionUrl::Scheme::File, "/opt/cams/My Camera.xml", 0, 0},
        {"File:relative/dev.zip?SchemaVersion=1.0.0", DescriptionUrl::Scheme::File, "relative/dev.zip", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const DescriptionUrl url = ParseDescriptionUrl(c.url);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.fileName, c.fileName);
        EXPECT_EQ(url.address, c.address);
        EXPECT_EQ(url.size, c.size);
    }
}

TEST(DescriptionUrl, RefusesWhatItCannotRead)
{
    // The row with FFFFFFFFFFFFFFF0 and size 100 would run past the end of the 64-bit address
    // space. bad%2 ends within an escape, and %00 would put a NUL into the file name. http is told
    // apart from an unknown scheme by its own code.
    const std::pair<const char*, ErrorCode> cases[] = {
        {"Local:dev.xml;200", ErrorCode::InvalidArgument},
        {"Local:dev.xml;20G;10", ErrorCode::InvalidArgument},
        {"Local:dev.xml;200;0", ErrorCode::InvalidArgument},
        {"Local:dev.xml;200;FFFFFFFF", ErrorCode::InvalidArgument},  // no description is 4 GiB
        {"Local:dev.xml;FFFFFFFFFFFFFFF0;100", ErrorCode::InvalidArgument},
        {"file:///bad%2", ErrorCode::InvalidArgument},
        {"file:///nul%00here", ErrorCode::InvalidArgument},
        {"http://example.invalid/dev.xml", ErrorCode::NotImplemented},
        {"ftp:dev.xml", ErrorCode::InvalidArgument},
        {"", ErrorCode::InvalidArgument},
    };
    for (const auto& [url, code] : cases) {
        SCOPED_TRACE(url);
        try {
            ParseDescriptionUrl(url);
            // Reached only if nothing was thrown. It records the failure without ending the test,
            // so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.Code(), code);
        }
    }
}

// A port over a string of bytes that starts at a base address. A read is served whole or refused
// whole, and writes are refused.
class BytesPort : public kestrel_genapi::Port {
public:
    explicit BytesPort(uint64_t base, std::string bytes) : base_(base), bytes_(std::move(bytes)) {}
    bool Read(uint64_t address, void* data, size_t size) override
    {
        // The lower bound is tested first because the unsigned subtraction would wrap for an
        // address below the base. With 16 bytes at 0x8000, a read of 0x10 gives 0 + 16 and passes,
        // while 0x11 gives 17 and fails.
        if (address < base_ || address - base_ + size > bytes_.size()) {
            return false;
        }
        std::memcpy(data, bytes_.data() + (address - base_), size);
        return true;
    }
    bool Write(uint64_t, const void*, size_t) override { return false; }

private:
    uint64_t base_;
    std::string bytes_;
};

TEST(DescriptionUrl, FetchesFromThePortOrTheFileByteForByte)
{
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // 16 bytes match the size 10, read as hex, in the URL below.
    const std::string bytes("PK\x03\x04zipped\0bytes", 16);
    BytesPort port(0x8000, bytes);
    EXPECT_EQ(FetchDescription(port, "local:dev.zip;8000;10"), bytes);
    try {
        FetchDescription(port, "local:dev.zip;8000;11");  // one byte beyond what the port holds
        ADD_FAILURE() << "read beyond the port";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::Io);
    }

    // The blank in the name makes the file reachable only if the escape in the URL is decoded.
    const auto path = std::filesystem::path(::testing::TempDir()) / "description url test.xml";
    {
        // Binary mode keeps the bytes unchanged, and the enclosing block closes the file, so its
        // content is written out before it is fetched.
        std::ofstream file(path, std::ios::binary);
        file << bytes;
    }
    EXPECT_EQ(FetchDescription(port, "file://" + std::string(path).replace(std::string(path).find(' '), 1, "%20")),
              bytes);
    std::filesystem::remove(path);
    try {
        // The blank is left unescaped here, and still the expected error is the failed read and
        // not a malformed URL.
        FetchDescription(port, "file://" + path.string());
        ADD_FAILURE() << "read a removed file";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::Io);
    }
}

}  // namespace
}  // namespace kestrel::lib
