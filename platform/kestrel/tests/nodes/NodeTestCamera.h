// A node map over the test camera's description on plain memory, through the public
// C interface, with small helpers for the typed calls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "kestrel/kestrel.h"
#include "kestrel/kestrel_testing_nodes.h"

namespace kestrel_nodes_test {

// Builds a node map from a camera description on disk and gives tests checked access to its nodes
// by name through the C interface. NodeTestCamera joins the gtest fixture with NodeAccess: its
// SetUp fills the inherited map and then writes start values into the module's memory. The helpers
// look a node up by name on each call, so they need SetUp to have run first. Recorder travels as
// the callback context, and one mutex guards what it collects, because notifications may arrive on
// another thread than the one that waits.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Asks twice: the call with a null buffer yields the size, the second fills the text. The result
// is cut at the first NUL, so the terminator does not end up in the message.
inline std::string LastErrorText()
{
    int32_t code = 0;
    size_t size = 0;
    KESTREL_Library_GetLastError(&code, nullptr, &size);
    std::string text(size, '\0');
    KESTREL_Library_GetLastError(&code, text.data(), &size);
    return text.substr(0, text.find('\0'));
}

// Counts notifications per node name, from whichever thread the library delivers them on.
class Recorder {
public:
    static void Callback(KESTREL_NODE node, void* context) { static_cast<Recorder*>(context)->Record(node); }

    void Record(KESTREL_NODE node)
    {
        // The name is fetched before the lock is taken, so no library call runs while the mutex is
        // held.
        size_t size = 0;
        KESTREL_Node_GetName(node, nullptr, &size);
        std::string name(size, '\0');
        KESTREL_Node_GetName(node, name.data(), &size);
        // The size counts the terminator: "Width" reports 6 and is cut to 5. With the NUL left in,
        // the key would not equal the "Width" that WaitFor looks up. A size of 0 stays 0 instead
        // of wrapping round.
        name.resize(size > 0 ? size - 1 : 0);
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[name];
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
    }

    // Waits (bounded) until the node was reported at least `times` times in all.
    bool WaitFor(const std::string& name, int times = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counts add up from the start, so a notification that came before the wait satisfies it
        // at once. After five seconds the result is whatever the condition then gives.
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return counts_[name] >= times; });
    }
    int Count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Indexing inserts a zero for a name not seen yet, so even this query changes the map and
        // needs the lock.
        return counts_[name];
    }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> counts_;
    std::set<std::thread::id> threads_;
};

// Typed access to the nodes of one node map by name; failures are test failures.
class NodeAccess {
public:
    KESTREL_NODE Node(const std::string& name)
    {
        KESTREL_NODE node = nullptr;
        // The length includes the terminator, so "Width" passes 6. EXPECT is used because gtest's
        // ASSERT macros cannot return from a function with a result; after a failure the helper
        // goes on and returns the handle as it stands.
        EXPECT_EQ(KESTREL_NodeMap_FindNode(map, name.c_str(), name.size() + 1, &node), KESTREL_RETURN_CODE_SUCCESS)
            << name;
        return node;
    }
    KESTREL_INTEGER_NODE Integer(const std::string& name)
    {
        KESTREL_INTEGER_NODE typed = nullptr;
        EXPECT_EQ(KESTREL_Node_ToIntegerNode(Node(name), &typed), KESTREL_RETURN_CODE_SUCCESS) << name;
        return typed;
    }
    KESTREL_FLOAT_NODE Float(const std::string& name)
    {
        KESTREL_FLOAT_NODE typed = nullptr;
        EXPECT_EQ(KESTREL_Node_ToFloatNode(Node(name), &typed), KESTREL_RETURN_CODE_SUCCESS) << name;
        return typed;
    }
    KESTREL_ENUMERATION_NODE Enumeration(const std::string& name)
    {
        KESTREL_ENUMERATION_NODE typed = nullptr;
        EXPECT_EQ(KESTREL_Node_ToEnumerationNode(Node(name), &typed), KESTREL_RETURN_CODE_SUCCESS) << name;
        return typed;
    }
    KESTREL_COMMAND_NODE Command(const std::string& name)
    {
        KESTREL_COMMAND_NODE typed = nullptr;
        EXPECT_EQ(KESTREL_Node_ToCommandNode(Node(name), &typed), KESTREL_RETURN_CODE_SUCCESS) << name;
        return typed;
    }
    int64_t IntValue(const std::string& name)
    {
        int64_t value = -1;
        EXPECT_EQ(KESTREL_IntegerNode_GetValue(Integer(name), 0, &value), KESTREL_RETURN_CODE_SUCCESS) << name;
        return value;
    }
    double FloatValue(const std::string& name)
    {
        double value = -1;
        EXPECT_EQ(KESTREL_FloatNode_GetValue(Float(name), 0, &value), KESTREL_RETURN_CODE_SUCCESS) << name;
        return value;
    }
    int32_t Access(const std::string& name)
    {
        int32_t access = -1;
        EXPECT_EQ(KESTREL_Node_GetAccessStatus(Node(name), &access), KESTREL_RETURN_CODE_SUCCESS) << name;
        return access;
    }
    std::string EntryName(KESTREL_ENUMERATION_ENTRY_NODE entry)
    {
        size_t size = 0;
        EXPECT_EQ(KESTREL_EnumerationEntryNode_GetSymbolicValue(entry, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
        std::string text(size, '\0');
        EXPECT_EQ(KESTREL_EnumerationEntryNode_GetSymbolicValue(entry, text.data(), &size),
                  KESTREL_RETURN_CODE_SUCCESS);
        return text.substr(0, text.find('\0'));
    }
    std::string CurrentEntry(const std::string& name)
    {
        KESTREL_ENUMERATION_ENTRY_NODE entry = nullptr;
        EXPECT_EQ(KESTREL_EnumerationNode_GetCurrentEntry(Enumeration(name), 0, &entry), KESTREL_RETURN_CODE_SUCCESS);
        return EntryName(entry);
    }
    KESTREL_RETURN_CODE SelectEntry(const std::string& name, const std::string& symbolic)
    {
        // Hands the code back unchecked, so the caller decides whether a refusal is a failure.
        return KESTREL_EnumerationNode_SetCurrentEntryBySymbolicValue(Enumeration(name), symbolic.c_str(),
                                                                      symbolic.size() + 1);
    }
    KESTREL_CALLBACK_HANDLE Watch(const std::string& name, Recorder& recorder)
    {
        KESTREL_CALLBACK_HANDLE handle = KESTREL_CALLBACK_HANDLE_NONE;
        // The recorder's address is the callback context, so the recorder has to live as long as
        // the registration.
        EXPECT_EQ(KESTREL_Node_RegisterChangedCallback(Node(name), &Recorder::Callback, &recorder, &handle),
                  KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_NE(handle, KESTREL_CALLBACK_HANDLE_NONE);
        return handle;
    }

    // Set by the deriving fixture's SetUp; the lookups above pass it on as it is.
    KESTREL_NODE_MAP map = nullptr;
    // Outlives the fixture's tear-down, which ends the deliveries of every registration.
    Recorder recorder;
};

class NodeTestCamera : public ::testing::Test, public NodeAccess {
protected:
    void SetUp() override
    {
        ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
        const std::string xml = ReadFile(NODE_TEST_CAMERA);
        ASSERT_FALSE(xml.empty());
        ASSERT_EQ(kestrel_testing_create_node_map(xml.data(), xml.size(), &owner, &map), KESTREL_RETURN_CODE_SUCCESS)
            << LastErrorText();
        // Memory is reached through owner, so these writes must follow the creation of the map.
        // The template type sets the width: the uint32_t at 0x000 fills four bytes, up to the next
        // value at 0x004, while a double takes eight.
        Put<uint32_t>(0x000, 2048);
        Put<uint32_t>(0x004, 1024);
        Put<uint32_t>(0x00C, 768);
        Put<uint32_t>(0x020, 17301505);
        Put<double>(0x200, 5000.0);
        Put<double>(0x300, 35.5);
    }

    void TearDown() override
    {
        // gtest runs TearDown even when an ASSERT ended SetUp early, so owner may still be null
        // here.
        if (owner != nullptr) {
            kestrel_testing_release_module(owner);
        }
    }

    template <class T>
    void Put(uint64_t address, T value)
    {
        // Copies the raw bytes in host order, so T has to be a plain number type. A failed ASSERT
        // leaves just this function, not the test that called it.
        ASSERT_EQ(kestrel_testing_write_memory(owner, address, &value, sizeof(value)), KESTREL_RETURN_CODE_SUCCESS);
    }
    template <class T>
    T Get(uint64_t address)
    {
        T value{};
        kestrel_testing_read_memory(owner, address, &value, sizeof(value));
        return value;
    }

    KESTREL_MODULE owner = nullptr;
};

}  // namespace kestrel_nodes_test
