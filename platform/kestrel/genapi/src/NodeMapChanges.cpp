// The map's lock, and the change reports derived from comparing node fingerprints.

#include "GcCalls.h"
#include "NodeMapImpl.h"

namespace kestrel_genapi {

// ---------------------------------------------------------------------------------------------
// Lock and change delivery

void NodeMap::Impl::LockOuter()
{
    mutex.lock();
    // A nested lock that gets here only raises the depth. The outermost one starts a new hold:
    // `answered` must begin false so that UnlockOuter judges this hold's transfers alone, and the
    // new `holds` value lets PutBackBeforeEvaluating try once more.
    if (depth++ == 0) {
        owner.store(ThisThread(), std::memory_order_relaxed);
        answered = false;
        ++holds;
    }
}

void NodeMap::Impl::UnlockOuter()
{
    // Also throws when nobody holds the map, since the owner is then the empty id, which no
    // running thread has.
    if (owner.load(std::memory_order_relaxed) != ThisThread())
        throw Error(ErrorCode::InvalidArgument, "Node map is not locked by this thread");
    // The camera answers again: what a walk left switched goes back before anyone else reads.
    if (depth == 1 && answered && PutBackDue())
        PutBackMovedSelectors();
    // Both are filled under the mutex and used after it is released, so the listener runs without
    // the lock and another thread can take the map meanwhile. On a nested release `deliver` stays
    // empty and nothing is sent.
    std::vector<Change> changed;
    ChangeListener deliver;
    if (--depth == 0) {
        ForgetAccess();
        changed.reserve(pending.size());
        for (NodeIndex i : pending) {
            // Clearing the flag lets the next hold queue this node again; left set, Compare would
            // never put it back into `pending`.
            pendingFlag[i] = false;
            changed.push_back(Change{i, lastChange[i]});
        }
        pending.clear();
        if (!changed.empty())
            deliver = listener;
        // Must come before the unlock. Afterwards another thread may already have stored its own
        // id, which this would wipe out, and an id left behind would let this thread's next
        // LockMap count up without owning the mutex.
        owner.store(std::thread::id(), std::memory_order_relaxed);
    }
    mutex.unlock();
    if (deliver) {
        try {
            deliver(changed);
        } catch (...) {
            // A listener's failure must not undo a write that has happened.
        }
    }
}

// Collects what a write to `node` can alter: first the nodes the write passes through, then the
// registers overlapping those in memory, then whatever depends on any of them. Mutate takes
// baselines of this list before the write and compares the same list afterwards, so a node missing
// here goes unreported.
std::vector<NodeIndex> NodeMap::Impl::WriteClosure(NodeIndex node)
{
    std::vector<NodeIndex> seeds{node};
    std::vector<bool> seen(nodes.size());
    seen[node] = true;
    // Indexed because `seeds` grows inside the loop, which would invalidate iterators; nodes
    // appended here have their own valueChain followed in turn.
    for (size_t k = 0; k < seeds.size(); ++k) {
        for (NodeIndex next : nodes[seeds[k]].valueChain) {
            if (!seen[next]) {
                seen[next] = true;
                seeds.push_back(next);
            }
        }
    }
    // Registers sharing memory with the written one (bit fields of one word) change too.
    const size_t chain = seeds.size();
    // Stops at the length before overlaps were added: only registers the write passes through are
    // searched for neighbours, not the neighbours themselves.
    for (size_t k = 0; k < chain; ++k) {
        if (!nodes[seeds[k]].isRegister || !guard.Check(seeds[k]).empty())
            continue;
        GError* error = nullptr;
        ArvGcRegister* reg = ARV_GC_REGISTER(nodes[seeds[k]].arv);
        const guint64 address = arv_gc_register_get_address(reg, &error);
        const guint64 length = error ? 0 : arv_gc_register_get_length(reg, &error);
        const bool known = error == nullptr;
        g_clear_error(&error);
        // Without an address no overlap can be worked out, but the register itself stays among the
        // seeds and is still compared.
        if (!known)
            continue;
        for (NodeIndex r : RegistersOverlapping(address, length)) {
            if (!seen[r]) {
                seen[r] = true;
                seeds.push_back(r);
            }
        }
    }
    return Closure(std::move(seeds));
}

// Breadth-first walk over `dependents`, with the seeds first and duplicates dropped. With seeds
// {3}, 3 leading to 5 and 7, and 5 leading to 7, the result is 3, 5, 7. The `seen` marks also end
// the walk when dependents form a cycle.
std::vector<NodeIndex> NodeMap::Impl::Closure(std::vector<NodeIndex> seeds) const
{
    std::vector<bool> seen(nodes.size());
    std::vector<NodeIndex> out;
    for (NodeIndex s : seeds) {
        if (!seen[s]) {
            seen[s] = true;
            out.push_back(s);
        }
    }
    for (size_t k = 0; k < out.size(); ++k) {
        for (NodeIndex d : nodes[out[k]].dependents) {
            if (!seen[d]) {
                seen[d] = true;
                out.push_back(d);
            }
        }
    }
    return out;
}

// Returns node indexes, not positions in `registers`. `staticRange` runs parallel to `registers`;
// where it has no range, ArvGc is asked for the current address and length, provided the guard
// lets the node through.
std::vector<NodeIndex> NodeMap::Impl::RegistersOverlapping(uint64_t address, uint64_t size)
{
    std::vector<NodeIndex> out;
    if (size == 0)
        return out;
    for (size_t k = 0; k < registers.size(); ++k) {
        uint64_t start = 0;
        uint64_t length = 0;
        if (staticRange[k]) {
            std::tie(start, length) = *staticRange[k];
        } else if (guard.Check(registers[k]).empty()) {
            GError* error = nullptr;
            ArvGcRegister* reg = ARV_GC_REGISTER(nodes[registers[k]].arv);
            start = arv_gc_register_get_address(reg, &error);
            // GLib calls must not be handed an error that is already set, so the length is asked
            // for only if the address was read.
            length = error ? 0 : arv_gc_register_get_length(reg, &error);
            if (error != nullptr)
                length = 0;
            g_clear_error(&error);
        }
        // Both ranges exclude their end. A register at 0x100 of 4 bytes overlaps a write of 2
        // bytes at 0x102, but not one at 0x104, because 0x104 < 0x104 is false.
        if (length != 0 && start < address + size && address < start + length)
            out.push_back(registers[k]);
    }
    return out;
}

namespace {

// "minimum,maximum,increment" as ArvGc answers them, asked in that order until one fails, "!"
// from the first that fails.
template <class Min, class Max, class Inc, class Print>
std::string RangeText(Min&& min, Max&& max, Inc&& inc, Print&& print)
{
    const auto low = Tried(min);
    if (!low)
        return "!";
    const auto high = Tried(max);
    if (!high)
        return "!";
    const auto step = Tried(inc);
    if (!step)
        return "!";
    return print(*low) + "," + print(*high) + "," + print(*step);
}

}  // namespace

// An ArvGc getter that answers what this hold of the lock last read into `slot`, if it read it.
template <class T, class Get>
auto NodeMap::Impl::Recalled(NodeIndex node, Slot slot, Get get)
{
    // Captures by value because the returned getter is called after this function has returned. It
    // reads recorded slots but records nothing itself.
    return [this, node, slot, get](GError** error) { return Recall<T>(node, slot, [&] { return get(error); }); };
}

// Builds a text that differs when something observable about the node differs. A readable integer
// of value 5 with range 0 to 10 and step 1 gives its access digit followed by "|5|0,10,1";
// unreadable, it gives the digit and "|0,10,1".
std::string NodeMap::Impl::Fingerprint(NodeIndex node)
{
    const NodeRecord& n = nodes[node];
    const AccessStatus access = Recall<AccessStatus>(node, kAccessSlot, [&] { return Access(node); });
    std::string fp(1, static_cast<char>('0' + static_cast<int>(access)));
    // A node the guard holds back must not be evaluated by ArvGc, so its access digit is all that
    // is compared.
    if (!guard.Check(node).empty())
        return fp;
    // The separator is written before the read, so a failing part still leaves "|!" and a change
    // between failing and answering shows up as a difference.
    auto part = [&fp](auto&& read) {
        fp += '|';
        try {
            fp += read();
        } catch (const std::exception&) {
            fp += '!';
        }
    };
    const bool readable = IsReadable(access);
    switch (n.type) {
        case NodeType::Integer:
            if (readable)
                part([&] {
                    return std::to_string(Recall<int64_t>(node, kValueSlot, [&] { return GetInteger(node); }));
                });
            part([&] {
                ArvGcInteger* i = ARV_GC_INTEGER(n.arv);
                return RangeText(
                    Recalled<gint64>(node, kMinSlot, [i](GError** e) { return arv_gc_integer_get_min(i, e); }),
                    Recalled<gint64>(node, kMaxSlot, [i](GError** e) { return arv_gc_integer_get_max(i, e); }),
                    Recalled<gint64>(node, kIncSlot, [i](GError** e) { return arv_gc_integer_get_inc(i, e); }),
                    [](gint64 v) { return std::to_string(v); });
            });
            break;
        case NodeType::Float:
            if (readable)
                part([&] { return DoubleText(Recall<double>(node, kValueSlot, [&] { return GetFloat(node); })); });
            part([&] {
                ArvGcFloat* x = ARV_GC_FLOAT(n.arv);
                return RangeText(
                    Recalled<double>(node, kMinSlot, [x](GError** e) { return arv_gc_float_get_min(x, e); }),
                    Recalled<double>(node, kMaxSlot, [x](GError** e) { return arv_gc_float_get_max(x, e); }),
                    // Without an increment ArvGc answers a constant; asking costs an error.
                    Recalled<double>(node, kIncSlot,
                                     [x, &n](GError** e) { return n.hasIncrement ? arv_gc_float_get_inc(x, e) : 0.0; }),
                    [](double v) { return DoubleText(v); });
            });
            break;
        case NodeType::Boolean:
            if (readable)
                part([&] {
                    // Recall copies raw bytes into the type it is given, so the type here has to
                    // match the one the value was recorded with.
                    return Recall<gboolean>(node, kValueSlot,
                                            [&] { return static_cast<gboolean>(ValueText(node) == "1"); })
                               ? std::string("1")
                               : std::string("0");
                });
            break;
        case NodeType::String:
            if (readable)
                part([&] { return ValueText(node); });
            break;
        case NodeType::Enumeration:
            if (readable)
                part([&] {
                    return std::to_string(Recall<int64_t>(node, kValueSlot, [&] {
                        return Checked(
                            [&](GError** e) { return arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(n.arv), e); });
                    }));
                });
            // One access digit per entry, in the order of `entries`, so an entry becoming
            // unavailable counts as a change of the enumeration even while its value stays the
            // same.
            for (NodeIndex e : n.entries)
                fp += static_cast<char>(
                    '0' + static_cast<int>(Recall<AccessStatus>(e, kAccessSlot, [&] { return Access(e); })));
            break;
        case NodeType::Register:
            part([&] {
                ArvGcRegister* r = ARV_GC_REGISTER(n.arv);
                const guint64 address = Checked([&](GError** e) { return arv_gc_register_get_address(r, e); });
                const guint64 length = Checked([&](GError** e) { return arv_gc_register_get_length(r, e); });
                std::string text = std::to_string(address) + "," + std::to_string(length);
                // Large blocks (file buffers) are too costly to compare on every change.
                if (readable && length > 0 && length <= 256) {
                    // Raw bytes, zeros included, are fine in the fingerprint since std::string
                    // compares by length. A block of 256 bytes is still compared by content; one
                    // of 257 only by address and length.
                    std::string bytes(length, '\0');
                    Checked([&](GError** e) { return arv_gc_register_get(r, bytes.data(), length, e); });
                    text += "," + bytes;
                }
                return text;
            });
            break;
        default:
            break;
    }
    return fp;
}

// Has to run before the write, as a fingerprint taken later would already show the new state. An
// existing baseline is kept, so a difference that arose earlier is reported by the next Compare
// too.
void NodeMap::Impl::EnsureBaselines(const std::vector<NodeIndex>& list)
{
    for (NodeIndex i : list) {
        if (!baseline[i])
            baseline[i] = Fingerprint(i);
    }
}

void NodeMap::Impl::Compare(const std::vector<NodeIndex>& list)
{
    // Called after every write, poll and invalidation: what the device answered before may
    // have changed.
    ForgetAccess();
    for (NodeIndex i : list) {
        std::string now = Fingerprint(i);
        if (baseline[i] && *baseline[i] == now)
            continue;
        // A node seen for the first time has nothing to differ from: it gains a baseline and is
        // not reported.
        const bool known = baseline[i].has_value();
        baseline[i] = std::move(now);
        if (!known)
            continue;
        // The serial advances even if the node is already queued. If A, B and A again change from
        // serial 7, the listener gets A with 10, then B with 9.
        lastChange[i] = ++changeSerial;
        if (!pendingFlag[i]) {
            pendingFlag[i] = true;
            pending.push_back(i);
        }
    }
}

}  // namespace kestrel_genapi
