/*
 * Lets a test set and read camera features by name with nothing but GenTL port calls. The
 * constructor fetches the port's description and byte order once; after that each call searches
 * the text for the register called name + "Reg", takes its address and length, and converts the
 * value to or from the port's byte order. Lookups that find nothing throw, while writes return the
 * port's own code so that a test can check a refusal.
 */
#pragma once
// Writes and reads camera features through GenTL port access alone, finding each
// feature's register in the module's description file.
#include <cstring>
#include <stdexcept>
#include <string>

#include "Producer.h"

namespace lysim_test {

// The port handle is borrowed, so the module must stay open. The description is a snapshot: make a
// new object if the device's features change.
class Features {
public:
    explicit Features(PORT_HANDLE port) : port_(port), xml_(ReadDescription(port))
    {
        INFO_DATATYPE type = 0;
        bool8_t big = false;
        size_t size = sizeof big;
        Producer::Instance().GCGetPortInfo(port, PORT_INFO_BIG_ENDIAN, &type, &big, &size);
        bigEndian_ = big;
    }

    const std::string& Xml() const { return xml_; }

    // Integer, Boolean and Enumeration values; an enumeration also takes an entry name.
    GC_ERROR Set(const std::string& name, int64_t value) const { return WriteInt(name + "Reg", value); }
    // The entry name is turned into its number through the description.
    GC_ERROR Set(const std::string& name, const std::string& entry) const { return Set(name, EntryValue(name, entry)); }
    GC_ERROR SetFloat(const std::string& name, double value) const
    {
        // The bit pattern is sent, not a rounded integer: 1.0 travels as 0x3FF0000000000000, which
        // needs an 8-byte register.
        uint64_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        return WriteInt(name + "Reg", static_cast<int64_t>(raw));
    }
    GC_ERROR Execute(const std::string& command) const { return Set(command, 1); }
    int64_t Get(const std::string& name) const
    {
        const Register r = Find(name + "Reg");
        uint8_t bytes[8] = {};
        size_t size = r.length;
        if (Producer::Instance().GCReadPort(port_, r.address, bytes, &size) != GC_ERR_SUCCESS)
            throw std::runtime_error("cannot read " + name);
        uint64_t value = 0;
        // Step i handles the byte of weight 256^i. In a 4-byte big-endian register, i = 0 takes
        // bytes[3].
        for (size_t i = 0; i < r.length; ++i)
            value |= uint64_t{bytes[bigEndian_ ? r.length - 1 - i : i]} << (8 * i);
        return static_cast<int64_t>(value);
    }

    int64_t EntryValue(const std::string& enumeration, const std::string& entry) const
    {
        const size_t start = xml_.find("<Enumeration Name=\"" + enumeration + "\"");
        const size_t end = xml_.find("</Enumeration>", start);
        const size_t at = xml_.find("<EnumEntry Name=\"" + entry + "\"", start);
        // An entry found beyond the closing tag belongs to a later enumeration that uses the same
        // entry name.
        if (start == std::string::npos || at == std::string::npos || at > end)
            throw std::runtime_error("no entry " + enumeration + "::" + entry);
        return std::stoll(Between(at, "<Value>", "</Value>"));
    }

private:
    struct Register {
        uint64_t address;
        size_t length;
    };

    std::string Between(size_t from, const std::string& open, const std::string& close) const
    {
        const size_t a = xml_.find(open, from) + open.size();
        return xml_.substr(a, xml_.find(close, a) - a);
    }

    Register Find(const std::string& reg) const
    {
        // The leading space keeps attributes that merely end in Name from matching, and the
        // closing quote keeps out longer register names.
        const size_t at = xml_.find(" Name=\"" + reg + "\"");
        if (at == std::string::npos)
            throw std::runtime_error("no register " + reg);
        return {std::stoull(Between(at, "<Address>", "</Address>"), nullptr, 16),
                static_cast<size_t>(std::stoul(Between(at, "<Length>", "</Length>")))};
    }

    GC_ERROR WriteInt(const std::string& reg, int64_t value) const
    {
        const Register r = Find(reg);
        uint8_t bytes[8] = {};
        // The mirror of the loop in Get; bits beyond the register's length are dropped.
        for (size_t i = 0; i < r.length; ++i)
            bytes[bigEndian_ ? r.length - 1 - i : i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        size_t size = r.length;
        return Producer::Instance().GCWritePort(port_, r.address, bytes, &size);
    }

    PORT_HANDLE port_;
    std::string xml_;
    bool bigEndian_ = false;
};

}  // namespace lysim_test
