// The description reader alone: any bytes, plain or claiming to be a zip archive.
#include "Description.h"
#include "kestrel_genapi/NodeMap.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        kestrel_genapi::DescriptionXml({reinterpret_cast<const char*>(data), size});
    } catch (const kestrel_genapi::Error&) {
    }
    return 0;
}
