#include "OpenReads.h"

#include <stdexcept>

#include "liblumeyard/PropertiesCache.h"

namespace liblumeyard {

namespace {

thread_local OpenReads* innermost = nullptr;

}  // namespace

OpenReads::OpenReads() : outer_(innermost)
{
    innermost = this;
}

OpenReads::~OpenReads()
{
    innermost = outer_;
}

OpenReads* OpenReads::current()
{
    return innermost;
}

void OpenReads::noteRead(PropertiesCache* cache, const kestrel::core::NodeMap* nodeMap,
                         const std::optional<std::string>& failure, bool valueRead)
{
    if (!failure) {
        if (valueRead) {
            lastGood_[nodeMap] = cache;
        }
        return;
    }
    const auto good = lastGood_.find(nodeMap);
    failed_.push_back({cache, good != lastGood_.end() ? good->second : nullptr, *failure});
}

void OpenReads::settle()
{
    if (failed_.empty()) {
        return;
    }
    const Failed& first = failed_.front();
    std::optional<std::string> probe;
    if (first.lastGood != nullptr) {
        first.lastGood->readAll(&probe);
    }
    if (first.lastGood == nullptr || probe) {
        throw std::runtime_error("The camera stopped answering while it was opened (" +
                                 std::to_string(failed_.size()) + " features could not be read): " + first.failure);
    }
    for (const Failed& failed : failed_) {
        failed.cache->reload();
    }
    failed_.clear();
}

}  // namespace liblumeyard
