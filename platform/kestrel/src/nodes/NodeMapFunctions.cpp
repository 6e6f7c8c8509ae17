// KESTREL_NodeMap_ functions.
#include <unordered_map>

#include "NodeCall.h"

using kestrel::lib::CallSite;
using kestrel::lib::Fail;
using kestrel::lib::Need;
using kestrel::lib::NodeMapObject;

namespace {

// body(NodeMapObject&) -> KESTREL_RETURN_CODE
template <class Body>
KESTREL_RETURN_CODE OnNodeMap(CallSite& site, KESTREL_NODE_MAP handle, Body&& body) noexcept
{
    // The body runs only while the library is initialized; calls that must work after closing use
    // Need::Nothing and do not come through here.
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<NodeMapObject> object;
        // The shared pointer keeps the node map alive until the body ends, even if another thread
        // releases the handle meanwhile.
        if (auto code = kestrel::lib::Resolve(handle, object)) {
            return code;
        }
        // Engine calls may throw, as NodeMapObject::Unlock does, and an exception leaving this
        // noexcept function would end the process.
        return kestrel::lib::GuardEngine([&] { return body(*object); });
    });
}

// The node maps this thread has locked, by handle: a lock must be undone even when the
// node map's owner was released (or the library closed) while it was held.
std::unordered_map<KESTREL_NODE_MAP, std::weak_ptr<NodeMapObject>>& LockedByThisThread()
{
    // One table per thread needs no mutex. The pointers are weak because the table must not own
    // node maps; a locked map keeps itself alive through lockedSelf_.
    thread_local std::unordered_map<KESTREL_NODE_MAP, std::weak_ptr<NodeMapObject>> locked;
    return locked;
}

// Writes out only on success, and as an owned copy, so the path no longer depends on the caller's
// memory.
KESTREL_RETURN_CODE ReadPath(const char* path, size_t length, std::string& out)
{
    std::string_view text;
    if (auto code = kestrel::lib::ReadString(path, length, "path", text)) {
        return code;
    }
    // Stops an empty name before it can reach StoreToFile or LoadFromFile.
    if (text.empty()) {
        return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The settings file path is empty.");
    }
    out = std::string(text);
    return KESTREL_RETURN_CODE_SUCCESS;
}

// Text taken from a settings file, fit for a report: printable ASCII only and short, so that a
// damaged file cannot fill a message with its bytes.
std::string Printable(const std::string& text)
{
    // The limit counts bytes, not characters.
    constexpr size_t kMaxLength = 80;
    std::string out;
    // Works byte by byte, so a UTF-8 character of two bytes becomes two question marks. Line
    // breaks and tabs are replaced too, which keeps a report on one line.
    for (const char c : text.substr(0, kMaxLength)) {
        out += c >= ' ' && c <= '~' ? c : '?';
    }
    // A text of exactly 80 bytes stays unmarked; one of 81 becomes 80 characters and three dots.
    if (text.size() > kMaxLength) {
        out += "...";
    }
    return out;
}

// Empty when the models do not differ, so the caller can put it in front of any report without a
// test. The file name comes from the caller and not from the file's content, so it is not passed
// through Printable.
std::string ModelNote(const std::string& file, const kestrel_genapi::LoadReport& loaded)
{
    if (!loaded.OtherModel()) {
        return {};
    }
    const std::string camera = loaded.cameraModel.empty()
                                   ? std::string("this camera does not name its model")
                                   : "this camera is of model '" + Printable(loaded.cameraModel) + "'";
    return "'" + file + "' was stored from a camera of model '" + Printable(loaded.storedModel) + "', " + camera + ". ";
}

std::string LoadReportText(const std::string& file, const kestrel_genapi::LoadReport& loaded)
{
    std::string report = ModelNote(file, loaded);
    const auto& failures = loaded.failures;
    if (failures.empty()) {
        return report + "Every setting was applied.";
    }
    report += std::to_string(failures.size()) + (failures.size() == 1 ? " setting of '" : " settings of '") + file +
              "' could not be applied:";
    for (const auto& failure : failures) {
        report += " line " + std::to_string(failure.line) + " '" + Printable(failure.feature) +
                  "': " + Printable(failure.reason) + ";";
    }
    // Turns the last semicolon into a full stop. This relies on the loop having run at least once,
    // which the early return for no failures ensures.
    report.back() = '.';
    return report;
}

// The note of the calling thread's latest load that applied every setting, with its node map.
struct LoadNote {
    // Ties the text to one node map, so that it is not given out for another. Null means that no
    // note is kept.
    KESTREL_NODE_MAP map = nullptr;
    std::string text;
};

// There is one slot per thread, so a note can be read only on the thread that loaded, and that
// thread's next load on any node map replaces it.
LoadNote& ThreadLoadNote()
{
    thread_local LoadNote note;
    return note;
}

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_GetNumNodes(KESTREL_NODE_MAP node_map, uint64_t* count)
{
    KESTREL_NODE_SITE();
    return OnNodeMap(site, node_map, [&](NodeMapObject& object) -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(count, "count")) {
            return code;
        }
        *count = object.NodeCount();
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_GetNode(KESTREL_NODE_MAP node_map, uint64_t index,
                                                                 KESTREL_NODE* node)
{
    KESTREL_NODE_SITE();
    return OnNodeMap(site, node_map, [&](NodeMapObject& object) -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(node, "node")) {
            return code;
        }
        // Compared in full width before the cast to NodeIndex, since a narrowing cast first could
        // turn a huge index into a valid one. With 10 nodes, 9 is accepted and 10 refused.
        if (index >= object.NodeCount()) {
            return Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE, "The node index ", std::to_string(index),
                        " is not below the node count " + std::to_string(object.NodeCount()) + ".");
        }
        *node = kestrel::lib::HandleOfNode(object, static_cast<kestrel_genapi::NodeIndex>(index));
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_FindNode(KESTREL_NODE_MAP node_map, const char* name,
                                                                  size_t length, KESTREL_NODE* node)
{
    KESTREL_NODE_SITE();
    return OnNodeMap(site, node_map, [&](NodeMapObject& object) -> KESTREL_RETURN_CODE {
        std::string_view text;
        if (auto code = kestrel::lib::ReadString(name, length, "name", text)) {
            return code;
        }
        if (auto code = kestrel::lib::RequirePointer(node, "node")) {
            return code;
        }
        const auto found = object.Map().Find(text);
        // Tests whether there is a result, not its value, so a node at index 0 counts as found. On
        // NOT_FOUND the output stays unwritten.
        if (!found) {
            return Fail(KESTREL_RETURN_CODE_NOT_FOUND, "The node map has no node named '", text, "'.");
        }
        *node = kestrel::lib::HandleOfNode(object, *found);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_Lock(KESTREL_NODE_MAP node_map)
{
    KESTREL_NODE_SITE();
    return OnNodeMap(site, node_map, [&](NodeMapObject& object) -> KESTREL_RETURN_CODE {
        // The entry first: nothing may fail once the lock is taken.
        auto entry = LockedByThisThread().try_emplace(node_map).first;
        // If this throws, the new entry is left with an empty weak pointer, which
        // KESTREL_NodeMap_Unlock drops when it meets it. The assignment that follows cannot throw.
        object.Lock();
        entry->second = object.weak_from_this();
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_Unlock(KESTREL_NODE_MAP node_map)
{
    KESTREL_NODE_SITE();
    // Need::Nothing, because a lock still held when the library closes must remain possible to
    // undo.
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        auto& locked = LockedByThisThread();
        std::shared_ptr<NodeMapObject> object;
        // This thread's table is asked before the handle is resolved, since the handle of a
        // released node map may no longer resolve.
        if (const auto held = locked.find(node_map); held != locked.end()) {
            object = held->second.lock();
            if (!object) {
                locked.erase(held);
            }
        }
        // Not locked here: a live handle gets the engine's own answer, a stale one INVALID_HANDLE.
        if (!object) {
            if (auto code = kestrel::lib::Resolve(node_map, object)) {
                return code;
            }
        }
        return kestrel::lib::GuardEngine([&]() -> KESTREL_RETURN_CODE {
            // Locks nest, and Unlock returns the depth that remains. After two locks, the first
            // unlock returns 1 and keeps the entry, and the second returns 0 and erases it.
            if (object->Unlock() == 0) {
                locked.erase(node_map);
            }
            return KESTREL_RETURN_CODE_SUCCESS;
        });
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_Poll(KESTREL_NODE_MAP node_map, int64_t elapsed_ms)
{
    KESTREL_NODE_SITE();
    return OnNodeMap(site, node_map, [&](NodeMapObject& object) -> KESTREL_RETURN_CODE {
        // Zero is accepted; only negative times are refused. The caller measures the time, as no
        // clock is read here.
        if (elapsed_ms < 0) {
            return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The elapsed time is negative.");
        }
        object.Map().Poll(elapsed_ms);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_StoreToFile(KESTREL_NODE_MAP node_map, const char* path,
                                                                     size_t length)
{
    KESTREL_NODE_SITE();
    return OnNodeMap(site, node_map, [&](NodeMapObject& object) -> KESTREL_RETURN_CODE {
        std::string file;
        if (auto code = ReadPath(path, length, file)) {
            return code;
        }
        // Returns nothing to test: a failure can show only as an exception, which GuardEngine
        // receives.
        object.Map().StoreToFile(file);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// Every setting that can be applied is; the others are listed in the last error. A file of
// another model whose every setting applied is a success with a note. A file that is not a
// whole settings file is refused and applies nothing.
static_assert(KESTREL_MAX_SETTINGS_FILE_SIZE == kestrel_genapi::NodeMap::kMaxSettingsFileBytes);

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_LoadFromFile(KESTREL_NODE_MAP node_map, const char* path,
                                                                      size_t length)
{
    KESTREL_NODE_SITE();
    // Cleared before the handle or path is checked, so a load that fails for whatever reason
    // leaves no note of an earlier one.
    ThreadLoadNote() = LoadNote{};
    return OnNodeMap(site, node_map, [&](NodeMapObject& object) -> KESTREL_RETURN_CODE {
        std::string file;
        if (auto code = ReadPath(path, length, file)) {
            return code;
        }
        const auto loaded = object.Map().LoadFromFile(file);
        // The report already starts with the model note, so a load with failures puts both in the
        // error and stores no LoadNote.
        if (!loaded.failures.empty()) {
            return Fail(KESTREL_RETURN_CODE_ERROR, LoadReportText(file, loaded));
        }
        if (loaded.OtherModel()) {
            ThreadLoadNote() = LoadNote{node_map, LoadReportText(file, loaded)};
        }
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_NodeMap_GetLoadNote(KESTREL_NODE_MAP node_map, char* text,
                                                                     size_t* size)
{
    KESTREL_NODE_SITE();
    return OnNodeMap(site, node_map, [&](NodeMapObject&) -> KESTREL_RETURN_CODE {
        const LoadNote& note = ThreadLoadNote();
        // Another node map's note reads as an empty text and not as an error. Reading does not
        // clear the note, so a repeated call gets the same text until this thread loads again.
        return kestrel::lib::WriteString(note.map == node_map ? note.text : std::string(), text, size);
    });
}

}  // extern "C"
