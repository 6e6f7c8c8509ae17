#pragma once

#include "kestrel_genapi/NodeMap.h"

#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>

namespace kestrel_genapi::test {

// Sparse byte memory: unwritten bytes read as zero, so any description's addresses work.
class MemoryPort : public Port {
public:
    bool Read(uint64_t address, void* data, size_t size) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads_;
        if (failReads_ || LinkLost())
            return false;
        auto* out = static_cast<uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            out[i] = ByteAt(address + i);
        return true;
    }

    bool Write(uint64_t address, const void* data, size_t size) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (LinkLost())
            return false;
        if (writesToFail_ > 0) {
            --writesToFail_;
            return false;
        }
        const auto* in = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            Page(address + i)[(address + i) % kPage] = in[i];
        return true;
    }

    template <class T>
    void Put(uint64_t address, T value)
    {
        Write(address, &value, sizeof(value));
    }

    template <class T>
    T Get(uint64_t address)
    {
        T value{};
        Read(address, &value, sizeof(value));
        return value;
    }

    // A failed read is the module's refusal, or the link's failure where linkReason says why.
    void FailReads(bool fail, std::string linkReason = {})
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failReads_ = fail;
        linkReason_ = std::move(linkReason);
    }
    // Past this many more reads and writes every access fails for the link, with reason; a
    // negative count brings the link back.
    void LoseLinkAfter(long accesses, std::string reason = "the link is down")
    {
        std::lock_guard<std::mutex> lock(mutex_);
        untilLoss_ = accesses;
        linkReason_ = accesses < 0 ? std::string() : std::move(reason);
    }
    // The next count writes fail while the module answers: as a port tells a transfer that
    // failed while a read right after it came through.
    void FailWrites(long count)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writesToFail_ = count;
    }
    std::string LinkFailure() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return linkReason_;
    }

private:
    static constexpr uint64_t kPage = 4096;
    using Bytes = std::array<uint8_t, kPage>;

    bool LinkLost()
    {
        if (untilLoss_ <= 0)
            return untilLoss_ == 0;
        --untilLoss_;
        return false;
    }
    uint8_t ByteAt(uint64_t address) const
    {
        const auto it = pages_.find(address / kPage);
        return it == pages_.end() ? 0 : it->second[address % kPage];
    }
    Bytes& Page(uint64_t address)
    {
        auto [it, inserted] = pages_.try_emplace(address / kPage);
        if (inserted)
            it->second.fill(0);
        return it->second;
    }

    std::mutex mutex_;
    std::unordered_map<uint64_t, Bytes> pages_;
    bool failReads_ = false;
    std::string linkReason_;
    long untilLoss_ = -1;
    long writesToFail_ = 0;
    size_t reads_ = 0;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace kestrel_genapi::test
