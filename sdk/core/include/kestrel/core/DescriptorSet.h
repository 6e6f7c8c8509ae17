// The descriptors a system or an interface has found: one object per key while the key
// is known, in the order found, and the key of each reported ID for lost notifications.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel::core {

template <class Descriptor>
class DescriptorSet {
public:
    std::vector<std::shared_ptr<Descriptor>> List()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return descriptors_;
    }

    // The known object of the key readKey() gives, or a new one from make() that is
    // recorded. When readID throws, the new descriptor stays listed without an ID, so that
    // no lost notification can match it.
    template <class ReadKey, class Make, class ReadID>
    std::shared_ptr<Descriptor> Find(ReadKey&& readKey, Make&& make, ReadID&& readID)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string key = readKey();
        const auto known = byKey_.find(key);
        if (known != byKey_.end()) {
            return known->second;
        }
        std::shared_ptr<Descriptor> descriptor = make();
        descriptors_.push_back(descriptor);
        byKey_.emplace(key, descriptor);
        keysByID_[readID(*descriptor)] = key;
        return descriptor;
    }

    // An unknown ID changes nothing; a later find of the same key makes a new object.
    void Forget(const std::string& id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto entry = keysByID_.find(id);
        if (entry == keysByID_.end()) {
            return;
        }
        const std::string key = entry->second;
        descriptors_.erase(std::remove_if(descriptors_.begin(), descriptors_.end(),
                                          [&](const auto& descriptor) { return descriptor->Key() == key; }),
                           descriptors_.end());
        byKey_.erase(key);
        keysByID_.erase(entry);
    }

private:
    std::vector<std::shared_ptr<Descriptor>> descriptors_;
    std::unordered_map<std::string, std::shared_ptr<Descriptor>> byKey_;
    std::map<std::string, std::string> keysByID_;
    std::mutex mutex_;
};

}  // namespace kestrel::core
