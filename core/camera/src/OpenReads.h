// The reads of a camera's open. The open reads every feature once, and a link lost meanwhile
// fails each read after it: while one of these is open on a thread, the caches made there
// keep their failed reads here instead of writing a line each, and the open judges them once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::core {
class NodeMap;
}

namespace liblumeyard {

class PropertiesCache;

class OpenReads {
public:
    OpenReads();
    ~OpenReads();
    OpenReads(const OpenReads&) = delete;
    OpenReads& operator=(const OpenReads&) = delete;

    // The innermost one open on this thread; null when none is.
    static OpenReads* current();

    // `valueRead`: the read took a value from the camera, which a category's does not.
    void noteRead(PropertiesCache* cache, const kestrel::core::NodeMap* nodeMap,
                  const std::optional<std::string>& failure, bool valueRead);

    // Throws std::runtime_error when the camera stopped answering: on a node map that had
    // failed reads, a value it read well fails now too (where it read none, its first failed
    // feature fails again). The open then fails as a whole, with one line, instead of showing
    // features that stay blank. Otherwise the camera answers: the failed features are read
    // again, and what still fails fails for a reason of its own and is logged as any read is.
    // This stops being the innermost one first, so that those reads are ordinary ones.
    void settle();

private:
    struct Failed {
        PropertiesCache* cache;
        const kestrel::core::NodeMap* nodeMap;
        std::string failure;
    };
    bool answers(const kestrel::core::NodeMap* nodeMap, PropertiesCache* firstFailed) const;

    std::vector<Failed> failed_;
    std::map<const kestrel::core::NodeMap*, PropertiesCache*> lastGood_;
    OpenReads* outer_;
};

}  // namespace liblumeyard
