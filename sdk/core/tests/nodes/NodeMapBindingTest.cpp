// kestrel::core::NodeMap, NodeMapLock and the node classes over the SDK.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BindingTestCamera.h"

namespace kestrel::core::test {
namespace {

using namespace kestrel::core::nodes;
using Binding = BindingTestCamera;

// Checks the node-map binding against the C library beneath it: which objects lookups return, how
// values and entries are read and written, which exception a failure becomes, and what still works
// once the map is gone. Tests compare the library's call counters before and after a step to prove
// that it made, or avoided, a certain call. The fixture's map and the owner module behind it end
// separately, which lets one test drop them one after the other. Where the exact message matters,
// the exception is caught by hand instead of with EXPECT_THROW.
TEST_F(Binding, LookupsHandOutTheNodeMapsOwnTypedObjects)
{
    const auto width = map->LookupNode("Width");
    // Shared pointers compare by address, so these lines require one object per node, whether it
    // is asked for plainly or by type.
    EXPECT_EQ(map->LookupNode("Width"), width);
    EXPECT_EQ(map->LookupNode<IntegerNode>("Width"), width);
    EXPECT_THROW(map->LookupNode("NoSuchNode"), NotFoundException);
    try {
        map->LookupNode<FloatNode>("Width");
        ADD_FAILURE() << "cast accepted";
    } catch (const InvalidCastException& e) {
        EXPECT_STREQ(e.what(), "Invalid node cast!");
    }

    const auto nodes = map->Nodes();
    uint64_t count = 0;
    // The count comes straight from the C library, so Nodes() can neither drop a node nor list an
    // extra one unnoticed.
    ASSERT_EQ(KESTREL_NodeMap_GetNumNodes(map->NodeMapHandle(), &count), 0);
    ASSERT_EQ(nodes.size(), count);
    for (const auto& node : nodes) {
        // Each known kind returns from its own case. The switch has no default, so any other kind
        // falls out of it to the check for a plain node.
        const bool typedRight = [&] {
            switch (node->Type()) {
                case NodeType::Integer:
                    return dynamic_cast<IntegerNode*>(node.get()) != nullptr;
                case NodeType::Boolean:
                    return dynamic_cast<BooleanNode*>(node.get()) != nullptr;
                case NodeType::Command:
                    return dynamic_cast<CommandNode*>(node.get()) != nullptr;
                case NodeType::Float:
                    return dynamic_cast<FloatNode*>(node.get()) != nullptr;
                case NodeType::String:
                    return dynamic_cast<StringNode*>(node.get()) != nullptr;
                case NodeType::Register:
                    return dynamic_cast<RegisterNode*>(node.get()) != nullptr;
                case NodeType::Category:
                    return dynamic_cast<CategoryNode*>(node.get()) != nullptr;
                case NodeType::Enumeration:
                    return dynamic_cast<EnumerationNode*>(node.get()) != nullptr;
                case NodeType::EnumerationEntry:
                    return dynamic_cast<EnumerationEntryNode*>(node.get()) != nullptr;
            }
            // A kind without a class of its own is a plain node.
            return dynamic_cast<IntegerNode*>(node.get()) == nullptr &&
                   dynamic_cast<FloatNode*>(node.get()) == nullptr &&
                   dynamic_cast<CategoryNode*>(node.get()) == nullptr;
        }();
        EXPECT_TRUE(typedRight) << node->Name();
    }

    // The port node has no SDK type: a plain node, found by name, refused by every typed lookup.
    const auto port = map->LookupNode("Device");
    EXPECT_EQ(static_cast<int32_t>(port->Type()), 9);
    EXPECT_THROW(map->LookupNode<IntegerNode>("Device"), InvalidCastException);

    // Lists resolve to the same objects, by their handles: no name is asked, no node looked up.
    const auto gainSelector = map->LookupNode("GainSelector");
    const auto category = map->LookupNode<CategoryNode>("AOI");
    // Counted after the two lookups above, which may make such calls themselves, so that just
    // SelectedNodes() and SubNodes() are measured.
    const uint64_t names = kestrel_testing_call_count("KESTREL_Node_GetName");
    const uint64_t finds = kestrel_testing_call_count("KESTREL_NodeMap_FindNode");
    const auto selected = gainSelector->SelectedNodes();
    const auto aoi = category->SubNodes();
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Node_GetName"), names);
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_NodeMap_FindNode"), finds);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], map->LookupNode("Gain"));
    ASSERT_EQ(aoi.size(), 6u);
    EXPECT_EQ(aoi[1], width);
    // A node that selects nothing gives an empty list, not an exception.
    EXPECT_TRUE(map->LookupNode("OffsetX")->SelectedNodes().empty());
}

TEST_F(Binding, EnumerationEntriesAndTheCurrentEntry)
{
    const auto pixelFormat = map->LookupNode<EnumerationNode>("PixelFormat");
    // Taken right before Entries(), to show that the entries are resolved without asking for a
    // name.
    const uint64_t names = kestrel_testing_call_count("KESTREL_Node_GetName");
    const auto entries = pixelFormat->Entries();
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Node_GetName"), names);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], map->LookupNode("EnumEntry_PixelFormat_Mono8"));
    EXPECT_EQ(entries[1]->SymbolicValue(), "BayerRG8");
    EXPECT_EQ(entries[2]->Value(), 17825797);

    EXPECT_EQ(pixelFormat->CurrentEntry(), entries[0]);
    // The current entry is set by name, by number and by object in turn. Each step picks an entry
    // other than the current one, going from 0 to 1, 2 and back to 0, so a write without effect
    // would show in the read after it.
    pixelFormat->SetCurrentEntry(std::string("BayerRG8"));
    EXPECT_EQ(pixelFormat->CurrentEntry(), entries[1]);
    pixelFormat->SetCurrentEntry(int64_t{17825797});
    EXPECT_EQ(pixelFormat->CurrentEntry(), entries[2]);
    pixelFormat->SetCurrentEntry(entries[0]);
    EXPECT_EQ(pixelFormat->CurrentEntry(), entries[0]);

    // The unchanged count further down shows that the binding refuses an empty pointer itself,
    // before calling the library.
    const uint64_t before = kestrel_testing_call_count("KESTREL_EnumerationNode_SetCurrentEntry");
    try {
        pixelFormat->SetCurrentEntry(std::shared_ptr<EnumerationEntryNode>());
        ADD_FAILURE() << "empty entry accepted";
    } catch (const InvalidArgumentException& e) {
        EXPECT_STREQ(e.what(), "The given entry is a nullptr!");
    }
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_EnumerationNode_SetCurrentEntry"), before);
    EXPECT_THROW(pixelFormat->SetCurrentEntry(std::string("Mono99")), Exception);
}

TEST_F(Binding, TypedValuesAndTheirFailures)
{
    const auto width = map->LookupNode<IntegerNode>("Width");
    width->SetValue(512);
    EXPECT_EQ(width->Value(), 512);
    // PayloadSize follows the width just written: 512 times 768 is 393216.
    EXPECT_EQ(map->LookupNode<IntegerNode>("PayloadSize")->Value(), 512 * 768);
    // Above the maximum of 2048 checked below, so it is refused for its range; PayloadSize on the
    // next line is refused for its access instead.
    EXPECT_THROW(width->SetValue(4096), OutOfRangeException);
    EXPECT_THROW(map->LookupNode<IntegerNode>("PayloadSize")->SetValue(1), BadAccessException);
    EXPECT_EQ(width->Maximum(), 2048);
    EXPECT_EQ(width->IncrementType(), KESTREL_NODE_INCREMENT_TYPE_FIXED);

    const auto exposure = map->LookupNode<FloatNode>("ExposureTime");
    exposure->SetValue(1250.5);
    EXPECT_DOUBLE_EQ(exposure->Value(), 1250.5);
    EXPECT_EQ(exposure->Unit(), "us");
    EXPECT_EQ(exposure->Representation(), NodeRepresentation::Logarithmic);
    EXPECT_EQ(exposure->DisplayNotation(), NodeDisplayNotation::Fixed);

    const auto name = map->LookupNode<StringNode>("DeviceUserID");
    name->SetValue("left");
    EXPECT_EQ(name->Value(), "left");
    name->SetValue("");
    EXPECT_EQ(name->Value(), "");

    const auto reverse = map->LookupNode<BooleanNode>("ReverseX");
    reverse->SetValue(true);
    EXPECT_TRUE(reverse->Value());

    const auto reg = map->LookupNode<RegisterNode>("TestRegister");
    reg->Write({9, 8, 7});
    // Reads back just the three bytes written, although the register is 8 long. Asking for 64 goes
    // past its end and throws.
    EXPECT_EQ(reg->Read(3), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(reg->Length(), 8u);
    EXPECT_THROW(reg->Read(64), Exception);

    const auto start = map->LookupNode<CommandNode>("AcquisitionStart");
    start->Execute();
    EXPECT_THROW(start->WaitUntilDone(20), TimeoutException);
    // The wait above timed out because the command still counted as running. Clearing this word
    // ends it, so the second wait returns.
    Put<uint32_t>(0x070, 0);
    EXPECT_NO_THROW(start->WaitUntilDone(500));

    // Makes Width read-only, which the node object fetched earlier reports at once. It comes last
    // because Width cannot be written from here on.
    map->LookupNode<IntegerNode>("TLParamsLocked")->SetValue(1);
    EXPECT_EQ(width->AccessStatus(), NodeAccessStatus::ReadOnly);
    EXPECT_THROW(width->SetValue(256), BadAccessException);
}

TEST_F(Binding, LockNestsAndUnlocksOncePerLockObject)
{
    const uint64_t unlocks = kestrel_testing_call_count("KESTREL_NodeMap_Unlock");
    {
        NodeMapLock outer = map->Lock();
        {
            NodeMapLock inner = map->Lock();  // the same thread again
            // The move hands over the duty to unlock. Two lock objects end with this scope, yet
            // the count rises by one, since the moved-from one no longer holds anything.
            NodeMapLock moved = std::move(inner);
            EXPECT_EQ(kestrel_testing_call_count("KESTREL_NodeMap_Unlock"), unlocks);
        }
        EXPECT_EQ(kestrel_testing_call_count("KESTREL_NodeMap_Unlock"), unlocks + 1);
        // The outer lock is still held by this thread, and a write from it goes through.
        map->LookupNode<IntegerNode>("Width")->SetValue(256);
    }
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_NodeMap_Unlock"), unlocks + 2);

    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_NodeMap_Lock", KESTREL_RETURN_CODE_ERROR, "refused"), 0);
    EXPECT_THROW(map->Lock(), InternalErrorException);
    // A lock that was refused is not unlocked either: the count stays at the two from the nested
    // locks.
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_NodeMap_Unlock"), unlocks + 2);
}

TEST_F(Binding, NodesOutlivingTheirNodeMap)
{
    const auto gain = map->LookupNode<FloatNode>("Gain");
    // The node does not keep its map alive, so what has to go through the map throws from here on.
    map.reset();
    try {
        gain->ParentNodeMap();
        ADD_FAILURE() << "no node map";
    } catch (const InternalErrorException& e) {
        EXPECT_STREQ(e.what(), "Pointer has expired!");
    }
    EXPECT_THROW(gain->SelectingNodes(), InternalErrorException);
    // What needs only the node's own handle still works.
    EXPECT_EQ(gain->Name(), "Gain");
    EXPECT_EQ(gain->Unit(), "dB");
    // Once the SDK's node map is gone too, the library answers for the stale handle.
    ASSERT_EQ(kestrel_testing_release_module(owner), 0);
    // The module has just been released, so its handle must not be used again.
    owner = nullptr;
    EXPECT_THROW(gain->Name(), InvalidInstanceException);
}

TEST_F(Binding, SettingsFilesRoundTripAndReportWhatCouldNotBeApplied)
{
    // The test object's address goes into the name to make a clash with another file in the
    // temporary directory unlikely.
    const auto path = (std::filesystem::path(::testing::TempDir()) /
                       ("binding-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".cset"))
                          .string();
    const auto width = map->LookupNode<IntegerNode>("Width");
    width->SetValue(640);
    map->StoreToFile(path);
    // Width is moved away from 640 before each load, so finding 640 afterwards proves that it came
    // from the file.
    width->SetValue(2048);
    EXPECT_EQ(map->LoadFromFile(path), "");
    EXPECT_EQ(width->Value(), 640);
    std::string text;
    {
        std::ifstream stored(path);
        text.assign((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    }
    // A file of another model whose every setting applies is a load that worked, with a note.
    std::string otherModel = text;
    // Goes in after the first line break, so the file's first line stays first.
    otherModel.insert(otherModel.find('\n') + 1, "# model\tQVR-OTHER\n");
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // load reads it.
    std::ofstream(path, std::ios::trunc) << otherModel;
    width->SetValue(2048);
    EXPECT_NE(map->LoadFromFile(path).find("model 'QVR-OTHER'"), std::string::npos);
    EXPECT_EQ(width->Value(), 640);
    // Starts again from the stored text, without the other model's line, so the unknown feature is
    // the only difference. It is placed just before the closing line.
    text.insert(text.rfind("# end of camera settings"), "NoSuchFeature\t1\n");
    std::ofstream(path, std::ios::trunc) << text;
    width->SetValue(2048);
    EXPECT_THROW(map->LoadFromFile(path), InternalErrorException);
    // The failed load is not rolled back: the width from the file stays applied although the call
    // threw.
    EXPECT_EQ(width->Value(), 640);
    std::remove(path.c_str());
    EXPECT_THROW(map->StoreToFile("/nonexistent-dir/x.cset"), Exception);
}

}  // namespace
}  // namespace kestrel::core::test
