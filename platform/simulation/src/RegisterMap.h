#pragma once
// Address space of one simulated module port: registers whose bytes are produced
// and consumed by C++ callbacks, so that every read sees the current model state.
#include <gentl/gentl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lysim {

class RegisterMap {
public:
    using Reader = std::function<void(uint8_t* out)>;           // fills exactly `length` bytes
    using Writer = std::function<GC_ERROR(const uint8_t* in)>;  // receives exactly `length` bytes

    explicit RegisterMap(bool bigEndian) : bigEndian_(bigEndian) {}

    bool BigEndian() const { return bigEndian_; }

    void Add(uint64_t address, uint32_t length, Reader reader, Writer writer = nullptr);
    void AddInteger(uint64_t address, uint32_t length, std::function<int64_t()> get,
                    std::function<GC_ERROR(int64_t)> set = nullptr);
    void AddFloat(uint64_t address, std::function<double()> get, std::function<GC_ERROR(double)> set = nullptr);
    void AddString(uint64_t address, uint32_t length, std::function<std::string()> get,
                   std::function<GC_ERROR(const std::string&)> set = nullptr);
    void AddBlob(uint64_t address, std::string bytes);

    // Reads or writes [address, address + size), which may span adjacent registers but no gap.
    GC_ERROR Read(uint64_t address, void* buffer, size_t size) const;
    GC_ERROR Write(uint64_t address, const void* buffer, size_t size);

    void EncodeInteger(uint64_t value, uint8_t* out, uint32_t length) const;
    uint64_t DecodeInteger(const uint8_t* in, uint32_t length) const;

private:
    struct Entry {
        uint32_t length;
        Reader reader;
        Writer writer;
    };
    // Collects the entries covering the range; false when a byte is not mapped.
    bool Cover(uint64_t address, size_t size, std::vector<std::map<uint64_t, Entry>::const_iterator>& out) const;

    bool bigEndian_;
    std::map<uint64_t, Entry> entries_;
};

}  // namespace lysim
