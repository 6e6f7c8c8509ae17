// The URL parsing used for producers that give only the URL text of a description file.
#include <gtest/gtest.h>

#include "Discovery.h"
#include "LastError.h"

namespace {

using kestrel::lib::ParseUrlLocation;
using kestrel::lib::UrlLocation;

// Both numbers are hexadecimal with or without 0x, so 100000 means 0x100000. The scheme matches in
// any case, slashes after the colon and blanks around a number are dropped, and the query does not
// become part of the size. Sixteen F digits are the largest address that fits.
TEST(UrlLocation, LocalUrlsInTheirSpellings)
{
    const struct {
        const char* url;
        const char* name;
        uint64_t address;
        uint64_t size;
    } cases[] = {
        {"local:acme_tlsystem_v1.zip;F0000000;2B7C?SchemaVersion=1.1.0", "acme_tlsystem_v1.zip", 0xF0000000, 0x2B7C},
        {"Local:camera.xml;100000;1a2b", "camera.xml", 0x100000, 0x1A2B},
        {"local:///camera.xml;0x200; 0x40 ", "camera.xml", 0x200, 0x40},
        {"LOCAL:camera.xml;FFFFFFFFFFFFFFFF;1", "camera.xml", UINT64_MAX, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        UrlLocation location;
        ASSERT_EQ(ParseUrlLocation(c.url, location), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_TRUE(location.local);
        EXPECT_EQ(location.fileName, c.name);
        EXPECT_EQ(location.address, c.address);
        EXPECT_EQ(location.size, c.size);
    }
}

TEST(UrlLocation, FilesOutsideThePortHaveANameOnly)
{
    for (const char* url :
         {"file:///opt/acme/camera.xml?SchemaVersion=1.0.0", "http://acme.example/xml/camera.xml", "file:camera.xml"}) {
        SCOPED_TRACE(url);
        UrlLocation location;
        // Set to true beforehand, so the check below proves that the parser clears the flag and
        // does not merely leave it alone.
        location.local = true;
        ASSERT_EQ(ParseUrlLocation(url, location), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_FALSE(location.local);
        EXPECT_EQ(location.fileName, "camera.xml");
    }
}

// Broken URLs are errors that leave the result alone, never a guess.
TEST(UrlLocation, BrokenUrlsAreRefused)
{
    // In order: no numbers, no size, G is no hex digit, an empty address, 17 hex digits where 64
    // bits hold 16, and no scheme at all.
    for (const char* url : {"local:camera.xml", "local:camera.xml;100", "local:camera.xml;10G;20",
                            "local:camera.xml;;20", "local:camera.xml;10;11112222333344445", "camera.xml"}) {
        SCOPED_TRACE(url);
        // Recognisable values, so that a parser which stores the name or address before it finds
        // the error would be caught.
        UrlLocation location{"kept", true, 7, 9};
        EXPECT_EQ(ParseUrlLocation(url, location), KESTREL_RETURN_CODE_ERROR);
        EXPECT_EQ(location.fileName, "kept");
        EXPECT_EQ(location.address, 7u);
        EXPECT_EQ(kestrel::lib::ThreadLastError().code, KESTREL_RETURN_CODE_ERROR);
    }
}

}  // namespace
