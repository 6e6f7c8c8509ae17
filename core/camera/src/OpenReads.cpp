#include "OpenReads.h"

#include <algorithm>
#include <set>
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
    failed_.push_back({cache, nodeMap, *failure});
}

// A map is judged by a value it read well, read again now; where it read none, by its first
// failed feature read again: a feature failing for a reason of its own on a map that answers
// proves nothing of the others.
bool OpenReads::answers(const kestrel::core::NodeMap* nodeMap, PropertiesCache* firstFailed) const
{
    const auto good = lastGood_.find(nodeMap);
    std::optional<std::string> probe;
    (good != lastGood_.end() ? good->second : firstFailed)->readAll(&probe);
    return !probe;
}

void OpenReads::settle()
{
    // The reads from here on are ordinary ones, each telling its own failure.
    if (innermost == this) {
        innermost = outer_;
    }
    if (failed_.empty()) {
        return;
    }
    std::set<const kestrel::core::NodeMap*> judged;
    for (const Failed& failed : failed_) {
        if (!judged.insert(failed.nodeMap).second) {
            continue;
        }
        if (!answers(failed.nodeMap, failed.cache)) {
            const auto lost = std::count_if(failed_.begin(), failed_.end(),
                                            [&](const Failed& other) { return other.nodeMap == failed.nodeMap; });
            throw std::runtime_error("The camera stopped answering while it was opened (" + std::to_string(lost) +
                                     " features could not be read): " + failed.failure);
        }
    }
    for (const Failed& failed : failed_) {
        failed.cache->reload();
    }
    failed_.clear();
}

}  // namespace liblumeyard
