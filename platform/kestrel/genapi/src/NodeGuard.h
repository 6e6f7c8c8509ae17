// What keeps a hostile description or device from reaching ArvGc. ArvGc follows links without
// looking back: a cycle of pValue, pAddress or pVariable links loops or overflows the stack, a
// long chain costs quadratic time, and a register allocates whatever length the description
// or a length register states. The link graph is checked once at load; lengths that a device
// register decides are checked before each call into ArvGc.
#pragma once

#include "DataWindows.h"
#include "GcCalls.h"
#include "kestrel_genapi/NodeMap.h"

#include <arv.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrel_genapi {

class NodeGuard {
public:
    // Deepest chain of links ArvGc may follow for one value.
    static constexpr int kMaxLinkDepth = 64;
    // Largest block register, and largest register of any other kind.
    static constexpr int64_t kMaxBlockLength = 64ll * 1024 * 1024;
    static constexpr int64_t kMaxValueLength = 64ll * 1024;
    // ArvGc keeps one buffer per register, address and length it has seen.
    static constexpr uint64_t kMaxRegisterBytes = 256ull * 1024 * 1024;

    // Checks the document under root; the formulas in it are rewritten so they cannot trap.
    // features holds the named nodes callers address, windows the chunk and event windows.
    void Build(ArvDomNode* root, const std::vector<ArvGcFeatureNode*>& features,
               const std::vector<DataWindow>* windows);

    // The nodes' children, shared with the rest of the build; the builder clears them.
    ChildrenCache& Children() { return children_; }

    // Why ArvGc must not evaluate the feature now; empty when it may.
    std::string Check(size_t feature);
    // Why the node is refused whatever the device answers; empty when it is not.
    const std::string& Refusal(size_t feature) const { return vertices_[vertexOf_[feature]].refused; }
    // Address and length of a register that states both as constants, where ArvGc evaluated them.
    const std::optional<std::pair<uint64_t, uint64_t>>& StatedExtent(size_t feature) const
    {
        return vertices_[vertexOf_[feature]].statedExtent;
    }

private:
    struct Vertex {
        ArvGcFeatureNode* arv = nullptr;
        std::string name;
        std::vector<size_t> reads;  // every node ArvGc may evaluate for this one
        std::string refused;
        bool isRegister = false;
        bool fixedExtent = true;  // address and length stated as constants
        int64_t maxLength = kMaxValueLength;
        std::optional<size_t> window;
        std::optional<std::pair<uint64_t, uint64_t>> statedExtent;
        std::optional<std::vector<size_t>> checks;  // registers to check before ArvGc runs
    };

    void Collect(const NodeChildren& parent);
    void Link(size_t v, ArvDomNode* parent);
    void GuardFormula(size_t v, ArvDomNode* property);
    void CheckFixedExtent(size_t v);
    void RefuseCycles();
    std::vector<size_t> RuntimeChecks(size_t v);
    std::string CheckExtent(size_t v);
    void Refuse(size_t v, std::string reason);

    std::vector<Vertex> vertices_;
    std::unordered_map<ArvDomNode*, size_t> byNode_;
    // Keyed by the names the document holds; used while building only.
    std::unordered_multimap<std::string_view, size_t> byName_;
    ChildrenCache children_;
    std::vector<size_t> vertexOf_;  // per feature
    const std::vector<DataWindow>* windows_ = nullptr;
    uint64_t registerBytes_ = 0;
    std::set<std::tuple<size_t, uint64_t, int64_t>> extents_;
    std::vector<uint32_t> stamp_;
    uint32_t generation_ = 0;
};

}  // namespace kestrel_genapi
