/*
 * Keeps registers in a map ordered by start address, each with a length, a callback that produces
 * its bytes and an optional one that consumes them. The typed Add functions wrap a getter and
 * setter into such byte callbacks and hand them to Add. Read and Write first ask Cover which
 * registers a range touches, then copy the overlapping part of each one. No function here takes a
 * lock, so callers that share a map between threads must serialise access themselves.
 */
#include "RegisterMap.h"

#include <cstring>
#include <memory>

namespace lysim {

void RegisterMap::Add(uint64_t address, uint32_t length, Reader reader, Writer writer)
{
    // A second registration at the same address replaces the first. Registers must not overlap,
    // because Cover starts from the nearest start address at or below the one asked for.
    entries_[address] = Entry{length, std::move(reader), std::move(writer)};
}

// Length may be at most 8, the width of the shifted value; higher bytes that do not fit are
// dropped. For 0x1234 in 2 bytes, a big-endian map stores 12 34 and a little-endian one 34 12.
void RegisterMap::EncodeInteger(uint64_t value, uint8_t* out, uint32_t length) const
{
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        out[bigEndian_ ? length - 1 - i : i] = byte;
    }
}

uint64_t RegisterMap::DecodeInteger(const uint8_t* in, uint32_t length) const
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = in[bigEndian_ ? length - 1 - i : i];
        value |= static_cast<uint64_t>(byte) << (8 * i);
    }
    return value;
}

void RegisterMap::AddInteger(uint64_t address, uint32_t length, std::function<int64_t()> get,
                             std::function<GC_ERROR(int64_t)> set)
{
    Writer writer;
    // Without a setter the writer stays empty, and that is how Write recognises a read-only
    // register.
    if (set) {
        // The callbacks keep a pointer to this map for its byte order, so the map must stay at its
        // address as long as they can run.
        writer = [this, length, set](const uint8_t* in) -> GC_ERROR {
            uint64_t raw = DecodeInteger(in, length);
            return set(static_cast<int64_t>(raw));
        };
    }
    Add(
        address, length,
        [this, length, get](uint8_t* out) { EncodeInteger(static_cast<uint64_t>(get()), out, length); },
        std::move(writer));
}

void RegisterMap::AddFloat(uint64_t address, std::function<double()> get, std::function<GC_ERROR(double)> set)
{
    Writer writer;
    if (set) {
        writer = [this, set](const uint8_t* in) -> GC_ERROR {
            const uint64_t raw = DecodeInteger(in, 8);
            double value;
            // The bit pattern is copied, not converted, so a double passes through the same
            // byte-order code as an 8-byte integer.
            std::memcpy(&value, &raw, sizeof value);
            return set(value);
        };
    }
    Add(
        address, 8,
        [this, get](uint8_t* out) {
            const double value = get();
            uint64_t raw;
            std::memcpy(&raw, &value, sizeof raw);
            EncodeInteger(raw, out, 8);
        },
        std::move(writer));
}

void RegisterMap::AddString(uint64_t address, uint32_t length, std::function<std::string()> get,
                            std::function<GC_ERROR(const std::string&)> set)
{
    Writer writer;
    if (set) {
        writer = [length, set](const uint8_t* in) -> GC_ERROR {
            // The text ends at the first NUL or at the register's end, so a completely filled
            // register needs no terminator.
            size_t n = 0;
            while (n < length && in[n] != 0)
                ++n;
            return set(std::string(reinterpret_cast<const char*>(in), n));
        };
    }
    Add(
        address, length,
        [length, get](uint8_t* out) {
            // Clears the tail first: "abc" in an 8-byte register reads as three letters and five
            // zero bytes.
            std::memset(out, 0, length);
            const std::string text = get();
            // A text that fills the register goes without its NUL, as it was written: the
            // node announces the register's length as the longest text it keeps.
            std::memcpy(out, text.data(), std::min<size_t>(text.size(), length));
        },
        std::move(writer));
}

void RegisterMap::AddBlob(uint64_t address, std::string bytes)
{
    // The bytes sit behind a shared pointer, so copies of the callback share one block instead of
    // duplicating it.
    auto data = std::make_shared<std::string>(std::move(bytes));
    Add(address, static_cast<uint32_t>(data->size()),
        [data](uint8_t* out) { std::memcpy(out, data->data(), data->size()); });
}

bool RegisterMap::Cover(uint64_t address, size_t size,
                        std::vector<std::map<uint64_t, Entry>::const_iterator>& out) const
{
    if (size == 0)
        return false;
    // Refuses ranges that wrap past the top of the address space, which would put the end below
    // the start.
    if (address + size < address)
        return false;
    uint64_t cursor = address;
    const uint64_t end = address + size;
    // upper_bound finds the first register starting after the cursor, so the one before it is the
    // only candidate to contain it. With 4-byte registers at 0x100 and 0x104, a range of 4 bytes
    // from 0x102 starts in the first, moves the cursor to 0x104, takes the second and ends at
    // 0x108, past the end 0x106.
    auto it = entries_.upper_bound(cursor);
    if (it == entries_.begin())
        return false;
    --it;
    while (cursor < end) {
        // Fails on a gap, at the end of the map and on a zero-length register, which can contain
        // no byte.
        if (it == entries_.end() || it->first > cursor || it->first + it->second.length <= cursor)
            return false;
        out.push_back(it);
        cursor = it->first + it->second.length;
        ++it;
    }
    return true;
}

GC_ERROR RegisterMap::Read(uint64_t address, void* buffer, size_t size) const
{
    std::vector<std::map<uint64_t, Entry>::const_iterator> cover;
    if (!Cover(address, size, cover))
        return GC_ERR_INVALID_ADDRESS;
    auto* dst = static_cast<uint8_t*>(buffer);
    const uint64_t end = address + size;
    for (const auto& it : cover) {
        // The reader produces the whole register even if a single byte is wanted, so it needs a
        // full-size buffer; only the overlap is then copied out.
        std::vector<uint8_t> bytes(it->second.length);
        it->second.reader(bytes.data());
        const uint64_t from = std::max(address, it->first);
        const uint64_t to = std::min(end, it->first + it->second.length);
        std::memcpy(dst + (from - address), bytes.data() + (from - it->first), to - from);
    }
    return GC_ERR_SUCCESS;
}

GC_ERROR RegisterMap::Write(uint64_t address, const void* buffer, size_t size)
{
    std::vector<std::map<uint64_t, Entry>::const_iterator> cover;
    if (!Cover(address, size, cover))
        return GC_ERR_INVALID_ADDRESS;
    // Checks every register before calling a writer, so a range that touches a read-only one is
    // refused with nothing changed.
    for (const auto& it : cover) {
        if (!it->second.writer)
            return GC_ERR_ACCESS_DENIED;
    }
    const auto* src = static_cast<const uint8_t*>(buffer);
    const uint64_t end = address + size;
    for (const auto& it : cover) {
        std::vector<uint8_t> bytes(it->second.length);
        const uint64_t from = std::max(address, it->first);
        const uint64_t to = std::min(end, it->first + it->second.length);
        // A write of part of a register keeps the rest as it reads now.
        if (from != it->first || to != it->first + it->second.length)
            it->second.reader(bytes.data());
        std::memcpy(bytes.data() + (from - it->first), src + (from - address), to - from);
        // Setters run in address order and the first failure ends the write; registers before it
        // have already taken their new values.
        const GC_ERROR status = it->second.writer(bytes.data());
        if (status != GC_ERR_SUCCESS)
            return status;
    }
    return GC_ERR_SUCCESS;
}

}  // namespace lysim
