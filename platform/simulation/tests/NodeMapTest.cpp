// Every description file of the producer interpreted by Aravis's GenApi engine over
// the GenTL ports: all features read at their access status, and feature writes
// show the register behaviour behind them.
#include "Producer.h"

extern "C" {
#include "GentlArvDevice.h"
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using lysim_test::Producer;
using lysim_test::QueryString;
using lysim_test::ReadDescription;

namespace {

using namespace lysim_test;

// A node map over one port; owns the Aravis device and its ArvGc.
class NodeMap {
public:
    // The description string dies with the constructor, which is fine because the device keeps its
    // own copy. A description that does not parse leaves device_ null, so Loaded must be checked
    // before features are used. The port stays the caller's to close.
    explicit NodeMap(PORT_HANDLE port)
    {
        Producer& p = Producer::Instance();
        const std::string xml = ReadDescription(port);
        device_ = ly_gentl_device_new(port, p.GCReadPort, p.GCWritePort, xml.data(), xml.size());
    }
    ~NodeMap()
    {
        // A failed load leaves nothing to release, and g_object_unref does not accept null.
        if (device_)
            g_object_unref(device_);
    }
    // A copy would hold the same device without a reference of its own, and the second destructor
    // would release it twice.
    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;

    bool Loaded() const { return device_ != nullptr; }
    // Needs a loaded map. The ArvGc stays owned by the device, so the pointer must not be released
    // or kept beyond this object.
    ArvGc* Gc() const { return arv_device_get_genicam(ARV_DEVICE(device_)); }
    ArvGcNode* Node(const char* name) const { return arv_gc_get_node(Gc(), name); }
    bool Has(const char* name) const { return Node(name) != nullptr; }

    // Reads every feature that is implemented and available and not write-only;
    // returns the failures, one line each.
    std::vector<std::string> ReadAll(int* readCount) const
    {
        std::vector<std::string> failures;
        *readCount = 0;
        // The features are visited as siblings directly below the document element, in document
        // order.
        ArvDomElement* root = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(Gc()));
        for (ArvDomNode* n = arv_dom_node_get_first_child(ARV_DOM_NODE(root)); n;
             n = arv_dom_node_get_next_sibling(n)) {
            // Other kinds of child would not survive the cast to a feature node below.
            if (!ARV_IS_GC_FEATURE_NODE(n))
                continue;
            ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(n);
            const std::string name = arv_gc_feature_node_get_name(feature);
            GError* error = nullptr;
            const bool implemented = arv_gc_feature_node_is_implemented(feature, &error);
            // Take frees the error but cannot clear this local pointer, so a true result has to
            // end the iteration before error is used again.
            if (Take(error, name + " implemented", failures) || !implemented)
                continue;
            const bool available = arv_gc_feature_node_is_available(feature, &error);
            if (Take(error, name + " available", failures) || !available)
                continue;
            // Reading a write-only feature would be reported as a failure although the description
            // is right.
            if (arv_gc_feature_node_get_actual_access_mode(feature) == ARV_GC_ACCESS_MODE_WO)
                continue;
            // Categories, commands and ports carry no value to read, so they count neither as read
            // nor as failed.
            if (ARV_IS_GC_CATEGORY(n) || ARV_IS_GC_COMMAND(n) || ARV_IS_GC_PORT(n))
                continue;
            // The order of the type tests matters. Aravis enumerations also implement the integer
            // interface, and integer and string registers also implement the register interface,
            // so testing for a register first would fetch raw bytes and skip the conversion to a
            // value.
            if (ARV_IS_GC_ENUMERATION(n)) {
                arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(n), &error);
            } else if (ARV_IS_GC_BOOLEAN(n)) {
                arv_gc_boolean_get_value(ARV_GC_BOOLEAN(n), &error);
            } else if (ARV_IS_GC_FLOAT(n)) {
                arv_gc_float_get_value(ARV_GC_FLOAT(n), &error);
                // The maximum may be computed from other nodes and so can fail by itself. It is
                // read only after the value succeeded, because GLib does not allow a set GError to
                // be passed on to another call.
                if (!error)
                    arv_gc_float_get_max(ARV_GC_FLOAT(n), &error);
            } else if (ARV_IS_GC_INTEGER(n)) {
                arv_gc_integer_get_value(ARV_GC_INTEGER(n), &error);
                if (!error)
                    arv_gc_integer_get_max(ARV_GC_INTEGER(n), &error);
            } else if (ARV_IS_GC_STRING(n)) {
                arv_gc_string_get_value(ARV_GC_STRING(n), &error);
            } else if (ARV_IS_GC_REGISTER(n)) {
                const guint64 length = arv_gc_register_get_length(ARV_GC_REGISTER(n), &error);
                // The buffer is sized from the length just read, which means nothing if that read
                // failed.
                if (!error) {
                    std::vector<uint8_t> bytes(length);
                    arv_gc_register_get(ARV_GC_REGISTER(n), bytes.data(), length, &error);
                }
            } else {
                continue;
            }
            // Chunk and event values exist only while a buffer or an event is attached.
            if (error &&
                (std::strstr(error->message, "Buffer not found") || std::strstr(error->message, "Events not"))) {
                // Take is not reached on this path, so the error is freed here. The feature is
                // left out of both the failures and the count. The match is on Aravis's message
                // text, so a different wording there would turn these features into failures.
                g_error_free(error);
                continue;
            }
            // A feature counts once, and only when its value and, for numbers, its maximum were
            // both read.
            if (!Take(error, name + " read", failures))
                *readCount += 1;
        }
        return failures;
    }

    // Writes a feature from text by its node type; false when the write is refused.
    bool Set(const std::string& name, const std::string& value) const
    {
        // An unknown name is reported as false, just like a refused write, so a test expecting a
        // refusal should also read the feature back.
        ArvGcNode* n = Node(name.c_str());
        if (!n)
            return false;
        GError* error = nullptr;
        // As in ReadAll, enumerations must be tested before integers. Booleans are true for "1"
        // and false for other text, and commands ignore the value, so callers pass an empty
        // string. Numbers are parsed as decimal: "0x10" would become 0 for an integer, and text
        // without a number throws instead of returning false.
        if (ARV_IS_GC_ENUMERATION(n))
            arv_gc_enumeration_set_string_value(ARV_GC_ENUMERATION(n), value.c_str(), &error);
        else if (ARV_IS_GC_BOOLEAN(n))
            arv_gc_boolean_set_value(ARV_GC_BOOLEAN(n), value == "1", &error);
        else if (ARV_IS_GC_COMMAND(n))
            arv_gc_command_execute(ARV_GC_COMMAND(n), &error);
        else if (ARV_IS_GC_FLOAT(n))
            arv_gc_float_set_value(ARV_GC_FLOAT(n), std::stod(value), &error);
        else if (ARV_IS_GC_INTEGER(n))
            arv_gc_integer_set_value(ARV_GC_INTEGER(n), std::stoll(value), &error);
        else if (ARV_IS_GC_STRING(n))
            arv_gc_string_set_value(ARV_GC_STRING(n), value.c_str(), &error);
        else
            return false;
        const bool ok = error == nullptr;
        if (error)
            g_error_free(error);
        return ok;
    }

    // Reads a feature as text; "name#max" reads its maximum, "name#locked" its lock.
    std::string Get(const std::string& query) const
    {
        // "OffsetX#max" splits into "OffsetX" and "max". Without a '#', find returns npos, substr
        // then takes the whole query as the name, and what stays empty.
        const size_t hash = query.find('#');
        const std::string name = query.substr(0, hash);
        const std::string what = hash == std::string::npos ? "" : query.substr(hash + 1);
        ArvGcNode* n = Node(name.c_str());
        if (!n)
            return "<missing>";
        GError* error = nullptr;
        std::string out;
        char text[64];
        // The lock is a property of any feature type, so it is tested before the type. The "max"
        // suffix counts for floats and integers; other types ignore it and give their value.
        if (what == "locked") {
            out = arv_gc_feature_node_is_locked(ARV_GC_FEATURE_NODE(n), &error) ? "1" : "0";
        } else if (ARV_IS_GC_ENUMERATION(n)) {
            const char* s = arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(n), &error);
            // A failed read can give a null pointer, from which a std::string must not be built.
            out = s ? s : "";
        } else if (ARV_IS_GC_BOOLEAN(n)) {
            out = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(n), &error) ? "1" : "0";
        } else if (ARV_IS_GC_FLOAT(n)) {
            const double v = what == "max" ? arv_gc_float_get_max(ARV_GC_FLOAT(n), &error)
                                           : arv_gc_float_get_value(ARV_GC_FLOAT(n), &error);
            // %g keeps six significant digits and drops trailing zeros, so 4.5 reads "4.5" and
            // 20000 reads "20000", but 1000000 would read "1e+06". Expected texts for float
            // features have to follow this form.
            std::snprintf(text, sizeof text, "%g", v);
            out = text;
        } else if (ARV_IS_GC_INTEGER(n)) {
            out = std::to_string(what == "max" ? arv_gc_integer_get_max(ARV_GC_INTEGER(n), &error)
                                               : arv_gc_integer_get_value(ARV_GC_INTEGER(n), &error));
        } else if (ARV_IS_GC_STRING(n)) {
            const char* s = arv_gc_string_get_value(ARV_GC_STRING(n), &error);
            out = s ? s : "";
        }
        // The error text replaces whatever was read, so a failed read cannot match an expected
        // value and the message appears in the test output.
        if (error) {
            out = std::string("<error: ") + error->message + ">";
            g_error_free(error);
        }
        return out;
    }

    // Lists the entries that are available at the moment, so the result can change with a
    // selector. The name must belong to an existing enumeration. An error is dropped and not
    // reported to the caller.
    std::vector<std::string> Entries(const char* name) const
    {
        std::vector<std::string> out;
        guint n = 0;
        GError* error = nullptr;
        const char** values =
            arv_gc_enumeration_dup_available_string_values(ARV_GC_ENUMERATION(Node(name)), &n, &error);
        // The strings are copied because only the array belongs to the caller; g_free below
        // releases the array and not the strings.
        for (guint i = 0; i < n; ++i)
            out.push_back(values[i]);
        g_free(values);
        if (error)
            g_error_free(error);
        return out;
    }

private:
    // Turns a GLib error into a line of failures and frees it; returns whether there was one. The
    // caller's pointer is left dangling after a true result.
    static bool Take(GError* error, const std::string& what, std::vector<std::string>& failures)
    {
        if (!error)
            return false;
        failures.push_back(what + ": " + error->message);
        g_error_free(error);
        return true;
    }

    // Holds the one reference released by the destructor; null means the description did not load.
    LyGentlDevice* device_ = nullptr;
};

// Gives the tests device handles and ports, and two ways to find a device: through the GenTL
// device list and through the interface's own node map.
class SimNodeMaps : public WorldTest {
protected:
    IF_HANDLE InterfaceOf(const char* device) const
    {
        // Held as a std::string so that the comparisons are of text and not of pointers. Any
        // device not named here is looked for on the GigE interface, so a further USB3 camera has
        // to be added to the condition.
        const std::string id = device;
        return id == kMono || id == "QVR24050077" ? u3v : gev;
    }

    DEV_HANDLE Open(const char* device, DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_CONTROL)
    {
        DEV_HANDLE dev = nullptr;
        // EXPECT is used because the fatal ASSERT macros need a function returning void. After a
        // failure the caller receives a null handle and the test goes on.
        EXPECT_EQ(p.IFOpenDevice(InterfaceOf(device), device, flags, &dev), GC_ERR_SUCCESS) << device;
        return dev;
    }

    PORT_HANDLE Remote(DEV_HANDLE dev)
    {
        // The port belongs to the device, so there is nothing to close, but it must not be used
        // for access once the device is closed.
        PORT_HANDLE port = nullptr;
        EXPECT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
        return port;
    }

    bool Listed(IF_HANDLE iface, const char* device)
    {
        // The count and the IDs describe the list as of the last update, so without this call a
        // device that came or went would not be noticed.
        p.IFUpdateDeviceList(iface, nullptr, 100);
        uint32_t n = 0;
        p.IFGetNumDevices(iface, &n);
        for (uint32_t i = 0; i < n; ++i)
            if (QueryString([&](char* b, size_t* s) { return p.IFGetDeviceID(iface, i, b, s); }) == device)
                return true;
        return false;
    }

    // Rescans until the device is listed again; bounded so that a lost device fails the test.
    bool WaitListed(IF_HANDLE iface, const char* device)
    {
        // 200 rounds with 10 ms of sleep allow at least two seconds, plus the time spent in the
        // rescans.
        for (int i = 0; i < 200; ++i) {
            if (Listed(iface, device))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Walks the interface's DeviceSelector to the device, as the network back-end does.
    static bool SelectOnInterface(const NodeMap& iface, const char* device)
    {
        // The maximum is the last valid index and not a count, hence the inclusive loop: a maximum
        // of 1 means two devices. If the maximum cannot be read, stoll throws on the error text.
        const int64_t max = std::stoll(iface.Get("DeviceSelector#max"));
        for (int64_t i = 0; i <= max; ++i) {
            if (!iface.Set("DeviceSelector", std::to_string(i)))
                return false;
            // Returning here leaves the selector on the device, and callers rely on that: the
            // GevDevice features they use next refer to the selected device.
            if (iface.Get("DeviceID") == device)
                return true;
        }
        return false;
    }

    static void ExpectAllReadable(const NodeMap& map, const std::string& what, int minimum)
    {
        // ASSERT leaves this helper only; the calling test continues with its next module.
        ASSERT_TRUE(map.Loaded()) << what;
        int count = 0;
        const auto failures = map.ReadAll(&count);
        for (const auto& f : failures)
            ADD_FAILURE() << what << ": " << f;
        // The minimum keeps a nearly empty description from passing merely because nothing in it
        // failed.
        EXPECT_GE(count, minimum) << what;
    }
};

TEST_F(SimNodeMaps, EveryDescriptionLoadsAndEveryFeatureReads)
{
    // Each temporary map lives until its call has returned, so a module's map is gone before the
    // next one is built.
    ExpectAllReadable(NodeMap(tl), "system", 15);
    ExpectAllReadable(NodeMap(gev), "GigE interface", 20);
    ExpectAllReadable(NodeMap(u3v), "USB3 interface", 10);
    // Three modules are read per camera: the device handle itself as the local device, the port
    // from DevGetPort as the camera, and the opened data stream.
    for (const char* device : {kColour, kMono, kOther}) {
        DEV_HANDLE dev = Open(device);
        ExpectAllReadable(NodeMap(dev), std::string(device) + " local device", 10);
        ExpectAllReadable(NodeMap(Remote(dev)), std::string(device) + " remote device", 40);
        DS_HANDLE ds = nullptr;
        ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
        ExpectAllReadable(NodeMap(ds), std::string(device) + " data stream", 10);
        p.DevClose(dev);
    }
}

TEST_F(SimNodeMaps, VariantsChangeTheRemoteDescription)
{
    // A row names the variant to set, the features that must and must not exist under it, and the
    // complete set of acquisition modes.
    struct Row {
        uint32_t variants;
        std::vector<const char*> present, absent;
        std::vector<std::string> acquisitionModes;
    };
    // Shared by the rows whose variant leaves the acquisition modes alone.
    const std::vector<std::string> allModes = {"SingleFrame", "MultiFrame", "Continuous"};
    for (const Row& row : {
             Row{0,
                 {"FileAccessControl", "DecimationHorizontal", "BinningHorizontalMode"},
                 {"BrightnessAutoTarget"},
                 allModes},
             Row{SIM_VARIANT_CONTINUOUS_ONLY, {"AcquisitionMode"}, {}, {"Continuous"}},
             Row{SIM_VARIANT_NO_FILE_ACCESS,
                 {"Width"},
                 {"FileAccessControl", "FileSelector", "FileAccessBuffer"},
                 allModes},
             Row{SIM_VARIANT_NO_BINNING_DECIMATION,
                 {"BinningHorizontal"},
                 {"BinningHorizontalMode", "BinningVerticalMode", "DecimationHorizontal", "DecimationVerticalMode"},
                 allModes},
             Row{SIM_VARIANT_BRIGHTNESS_AUTO_TARGET,
                 {"BrightnessAutoTarget", "BrightnessAutoTargetTolerance", "BrightnessAutoPercentile"},
                 {},
                 allModes},
             Row{SIM_VARIANT_NO_ROOT_CATEGORY, {"DeviceRoot", "Width"}, {"Root"}, allModes},
             Row{0, {"AcquisitionFrameRate", "AcquisitionFrameRateEnable"}, {}, allModes},
             Row{SIM_VARIANT_MANY_FEATURES, {"ExtensionControl", "ExtensionGroup48", "Extension4899"}, {}, allModes},
             Row{SIM_VARIANT_NO_FRAME_RATE,
                 {"ExposureTime"},
                 {"AcquisitionFrameRate", "AcquisitionFrameRateEnable"},
                 allModes},
         }) {
        SCOPED_TRACE(row.variants);
        // The variant is set before the device is opened, so the description read below is the one
        // for this row. A row with 0 goes back to the plain description after earlier rows changed
        // it.
        ASSERT_EQ(p.SimCtl_SetDeviceVariants(kMono, row.variants), GC_ERR_SUCCESS);
        DEV_HANDLE dev = Open(kMono);
        NodeMap remote(Remote(dev));
        // Every variant must still be a complete description whose features can be read, besides
        // having the right names.
        ExpectAllReadable(remote, "variant", 30);
        for (const char* f : row.present)
            EXPECT_TRUE(remote.Has(f)) << f;
        for (const char* f : row.absent)
            EXPECT_FALSE(remote.Has(f)) << f;
        auto modes = remote.Entries("AcquisitionMode");
        // Both lists are sorted because the order of the entries is not what the row is about; a
        // missing or extra mode still shows.
        std::sort(modes.begin(), modes.end());
        auto expected = row.acquisitionModes;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(modes, expected);
        p.DevClose(dev);
    }
}

TEST_F(SimNodeMaps, ExtensionGroupsSizeTheManyFeaturesVariant)
{
    ASSERT_EQ(p.SimCtl_SetDeviceVariants(kMono, SIM_VARIANT_MANY_FEATURES), GC_ERR_SUCCESS);
    // 49 groups are the default size, as ExtensionGroup48 in the variants test shows with
    // numbering from 00; 50 is refused.
    EXPECT_EQ(p.SimCtl_SetExtensionGroups(kMono, 50), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(p.SimCtl_SetExtensionGroups(kMono, 2), GC_ERR_SUCCESS);
    DEV_HANDLE dev = Open(kMono);
    // The number of groups cannot change while the device is open, so the test closes it before
    // setting the next size.
    EXPECT_EQ(p.SimCtl_SetExtensionGroups(kMono, 3), GC_ERR_RESOURCE_IN_USE);
    {
        NodeMap remote(Remote(dev));
        // A feature's number is its group followed by two digits within the group. Two groups, 00
        // and 01, therefore end at Extension0199, and both Extension0200 and ExtensionGroup02 must
        // be missing.
        EXPECT_TRUE(remote.Has("Extension0199"));
        EXPECT_FALSE(remote.Has("Extension0200"));
        EXPECT_FALSE(remote.Has("ExtensionGroup02"));
    }
    p.DevClose(dev);
    // With zero groups even the category disappears, although the variant itself is still set.
    ASSERT_EQ(p.SimCtl_SetExtensionGroups(kMono, 0), GC_ERR_SUCCESS);
    dev = Open(kMono);
    EXPECT_FALSE(NodeMap(Remote(dev)).Has("ExtensionControl"));
    p.DevClose(dev);
}

TEST_F(SimNodeMaps, FirmwareSystemTypeAndStreamableMarksFollowTheControl)
{
    ASSERT_EQ(p.SimCtl_SetFirmwareVersion(kMono, "2.6.1"), GC_ERR_SUCCESS);
    // The refused empty version must leave the earlier one in place; the read of
    // DeviceFirmwareVersion below still expects 2.6.1. The refused system type is checked in the
    // same way through TLType.
    EXPECT_EQ(p.SimCtl_SetFirmwareVersion(kMono, ""), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(p.SimCtl_SetSystemTLType("USB3Vision"), GC_ERR_SUCCESS);
    EXPECT_EQ(p.SimCtl_SetSystemTLType("Firewire"), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(NodeMap(tl).Get("TLType"), "USB3Vision");
    DEV_HANDLE dev = Open(kMono);
    EXPECT_EQ(NodeMap(Remote(dev)).Get("DeviceFirmwareVersion"), "2.6.1");
    // The mark is looked for in the raw text, since the map's helpers give values and not the
    // properties of a node.
    EXPECT_NE(ReadDescription(Remote(dev)).find("<Streamable>Yes</Streamable>"), std::string::npos);
    p.DevClose(dev);

    ASSERT_EQ(p.SimCtl_SetDeviceVariants(kMono, SIM_VARIANT_NO_STREAMABLE), GC_ERR_SUCCESS);
    dev = Open(kMono);
    const std::string xml = ReadDescription(Remote(dev));
    // Finding the root category first shows that the description was really read; an empty text
    // would also lack the mark.
    EXPECT_NE(xml.find("<Category Name=\"Root\""), std::string::npos);
    EXPECT_EQ(xml.find("<Streamable>"), std::string::npos);
    p.DevClose(dev);
}

TEST_F(SimNodeMaps, FeatureWritesShowDependenciesAndLocks)
{
    DEV_HANDLE dev = Open(kColour);
    NodeMap m(Remote(dev));
    ASSERT_TRUE(m.Loaded());
    // After the write, each pair in then is a query for Get and the text it must return. For a
    // refused write the pairs mostly show that the old value or lock is still in force.
    struct Row {
        const char* feature;
        const char* value;
        bool accepted;
        // PayloadSize follows width, height and bytes per pixel: 2000 x 2048 x 1 gives 4096000,
        // 1000 x 1024 x 1.5 for BayerRG12p gives 1536000, and x 3 for RGB8 gives 3072000. Chunk
        // mode adds 8 bytes and the enabled Width chunk 12 more, ending at 3072020, until chunk
        // mode is switched off again.
        std::vector<std::pair<const char*, const char*>> then;
    };
    // The rows form one sequence and cannot be reordered, since each starts from the state left
    // before it. Offset and width share the sensor's 2448 pixels: at full width the offset has no
    // room, so 400 is refused; width 2000 leaves 448; and with the offset at 448, width 2048 is
    // refused because 2448 - 448 = 2000. Binning by 2 halves all three, to 1224, 1000 and 224.
    const Row rows[] = {
        {"OffsetX", "400", false, {{"OffsetX#max", "0"}, {"Width#max", "2448"}}},
        {"Width", "2000", true, {{"OffsetX#max", "448"}, {"PayloadSize", "4096000"}}},
        {"OffsetX", "448", true, {{"Width#max", "2000"}}},
        {"Width", "2048", false, {{"Width", "2000"}}},
        {"Width", "1999", false, {{"Width", "2000"}}},  // off the increment
        {"BinningHorizontal", "2", true, {{"WidthMax", "1224"}, {"Width", "1000"}, {"OffsetX", "224"}}},
        {"DecimationVertical", "2", true, {{"HeightMax", "1024"}, {"Height", "1024"}}},
        {"PixelFormat", "BayerRG12p", true, {{"PayloadSize", "1536000"}}},
        {"PixelFormat", "RGB8", true, {{"PayloadSize", "3072000"}}},
        {"ChunkModeActive", "1", true, {{"PayloadSize", "3072008"}}},
        {"ChunkSelector", "Width", true, {}},
        {"ChunkEnable", "1", true, {{"PayloadSize", "3072020"}}},
        {"ChunkModeActive", "0", true, {{"PayloadSize", "3072000"}}},
        {"TLParamsLocked", "1", true, {{"Width#locked", "1"}, {"PixelFormat#locked", "1"}, {"OffsetX#locked", "0"}}},
        {"Width", "800", false, {{"Width", "1000"}}},
        {"PixelFormat", "Mono8", false, {{"PixelFormat", "RGB8"}}},
        {"BinningHorizontal", "1", false, {{"BinningHorizontal", "2"}}},
        {"AcquisitionMode", "SingleFrame", false, {{"AcquisitionMode", "Continuous"}}},
        {"OffsetX", "0", true, {{"Width#max", "1224"}}},
        {"TLParamsLocked", "0", true, {{"Width#locked", "0"}}},
        {"Width", "800", true, {{"PayloadSize", "2457600"}}},
        {"ExposureAuto", "Continuous", true, {{"ExposureTime#locked", "1"}}},
        {"ExposureTime", "20000", false, {{"ExposureTime", "10000"}}},
        {"ExposureAuto", "Off", true, {{"ExposureTime#locked", "0"}}},
        {"ExposureTime", "20000", true, {{"ExposureTime", "20000"}}},
        {"AcquisitionFrameRate", "10", false, {{"AcquisitionFrameRate#locked", "1"}}},
        {"AcquisitionFrameRateEnable", "1", true, {{"AcquisitionFrameRate#locked", "0"}}},
        {"AcquisitionFrameRate", "10", true, {{"AcquisitionFrameRate", "10"}}},
        {"GainSelector", "AnalogRed", true, {{"Gain#max", "12"}}},
        {"Gain", "5", true, {{"Gain", "5"}}},
        {"Gain", "13", false, {{"Gain", "5"}}},
        {"GainSelector", "All", true, {{"Gain", "0"}, {"Gain#max", "24"}}},
        {"GainAuto", "Continuous", true, {{"Gain#locked", "1"}}},
        {"GainSelector", "AnalogRed", true, {{"Gain#locked", "0"}, {"Gain", "5"}}},
        {"BlackLevelSelector", "Blue", true, {}},
        {"BlackLevel", "4.5", true, {{"BlackLevel", "4.5"}}},
        {"BlackLevelSelector", "All", true, {{"BlackLevel", "0"}}},
        {"TriggerSelector", "AcquisitionStart", true, {}},
        {"TriggerMode", "On", true, {{"TriggerMode", "On"}}},
        {"TriggerSelector", "FrameStart", true, {{"TriggerMode", "Off"}}},
        {"DeviceUserID", "Renamed", true, {{"DeviceUserID", "Renamed"}}},
    };
    // Gain and TriggerMode are kept per selector entry. Gain 5 set under AnalogRed is not seen
    // under All, which reads 0, and is back when AnalogRed is selected again. GainAuto likewise
    // locks Gain under All but not under AnalogRed.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.feature) + " := " + row.value);
        EXPECT_EQ(m.Set(row.feature, row.value), row.accepted);
        for (const auto& [feature, expected] : row.then)
            EXPECT_EQ(m.Get(feature), expected) << feature;
    }
    // Values persist for the process: a new open sees them, and so do the GenTL infos.
    p.DevClose(dev);
    // Opened anew with a new map, so the values must come from the camera and not from the handle
    // closed above.
    DEV_HANDLE again = Open(kColour);
    NodeMap n(Remote(again));
    EXPECT_EQ(n.Get("Width"), "800");
    EXPECT_EQ(n.Get("PixelFormat"), "RGB8");
    INFO_DATATYPE type = 0;
    // The name written through the remote DeviceUserID must also be what the interface reports for
    // the device.
    EXPECT_EQ(QueryString([&](char* b, size_t* s) {
                  return p.IFGetDeviceInfo(gev, kColour, DEVICE_INFO_USER_DEFINED_NAME, &type, b, s);
              }),
              "Renamed");
}

// A write the camera takes keeps what the node announces it can hold, and one it cannot keep
// is refused rather than accepted and dropped.
TEST_F(SimNodeMaps, AnAcceptedWriteIsKeptWhole)
{
    DEV_HANDLE dev = Open(kColour);
    // The module picks the map for the row; then is what the same feature must read afterwards,
    // whether or not the write was accepted.
    struct Row {
        const char* module;
        const char* feature;
        const char* value;
        bool accepted;
        const char* then;
    };
    // The first name is 16 characters long and must come back uncut. The shorter one follows on
    // purpose: if the rest of the register were not cleared, it would read "shortenCharName!". The
    // last row is a refusal that must leave the old setting.
    const Row rows[] = {
        {"remote", "DeviceUserID", "SixteenCharName!", true, "SixteenCharName!"},
        {"remote", "DeviceUserID", "short", true, "short"},
        {"local", "DeviceEndianessMechanism", "Legacy", false, "Standard"},
    };
    // Both maps are over the same open device: the handle itself serves as the port of the local
    // module, Remote gives the camera's.
    NodeMap local(dev);
    NodeMap remote(Remote(dev));
    ASSERT_TRUE(local.Loaded() && remote.Loaded());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.module) + " " + row.feature + " := " + row.value);
        // Bound by reference because a NodeMap cannot be copied.
        const NodeMap& m = std::string(row.module) == "local" ? local : remote;
        EXPECT_EQ(m.Set(row.feature, row.value), row.accepted);
        EXPECT_EQ(m.Get(row.feature), row.then);
    }
    p.DevClose(dev);
}

TEST_F(SimNodeMaps, PixelFormatsFollowTheSensor)
{
    // The braces zero the fields that are not set below.
    SimDeviceConfig gr{};
    gr.serialNumber = "QVR24050077";
    gr.sensor = SIM_SENSOR_BAYER_GR;
    ASSERT_EQ(p.SimCtl_AddDevice(kU3v, &gr, nullptr, 0), GC_ERR_SUCCESS);
    // Listed also rescans the interface, which brings the added camera into the list before it is
    // opened.
    ASSERT_TRUE(Listed(u3v, "QVR24050077"));
    struct Row {
        const char* device;
        const char* current;
        std::vector<const char*> offered, absent;
    };
    // The two colour cameras differ in their Bayer order, and each must lack the other's formats.
    // The last two both start at Mono8, yet only kMono offers the packed QVR formats.
    for (const Row& row :
         {Row{kColour, "BayerRG8", {"BayerRG10g40QVR", "BayerRG12p", "RGB8", "BGR8"}, {"BayerGR8", "Mono10"}},
          Row{"QVR24050077", "BayerGR8", {"BayerGR10", "BayerGR12g24QVR", "RGB8"}, {"BayerRG8"}},
          Row{kMono, "Mono8", {"Mono10p", "Mono12", "Mono10g40QVR", "Mono12g24QVR"}, {"RGB8"}},
          Row{kOther, "Mono8", {"Mono10", "Mono12"}, {"Mono10g40QVR"}}}) {
        SCOPED_TRACE(row.device);
        DEV_HANDLE dev = nullptr;
        // Opened here with ASSERT and not through Open, so that a failure ends the test before a
        // map is built on a null handle.
        ASSERT_EQ(p.IFOpenDevice(InterfaceOf(row.device), row.device, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
        NodeMap m(Remote(dev));
        EXPECT_EQ(m.Get("PixelFormat"), row.current);
        const auto entries = m.Entries("PixelFormat");
        // Counting to exactly one also catches an entry that is offered twice.
        for (const char* f : row.offered)
            EXPECT_EQ(std::count(entries.begin(), entries.end(), f), 1) << f;
        for (const char* f : row.absent)
            EXPECT_EQ(std::count(entries.begin(), entries.end(), f), 0) << f;
        p.DevClose(dev);
    }
}

TEST_F(SimNodeMaps, ScalingNeverLeavesLessThanTheSmallestImage)
{
    DEV_HANDLE dev = Open(kOther);  // 640 x 480
    NodeMap m(Remote(dev));
    // Binning by 4 brings 640 pixels down to 160. A further decimation by 4 would leave 40 and is
    // refused, while decimation by 2 leaves 80 and is accepted, so the two factors are judged by
    // their product.
    EXPECT_TRUE(m.Set("BinningHorizontal", "4"));
    EXPECT_EQ(m.Get("WidthMax"), "160");
    EXPECT_FALSE(m.Set("DecimationHorizontal", "4"));  // 40 pixels
    EXPECT_TRUE(m.Set("DecimationHorizontal", "2"));
    EXPECT_EQ(m.Get("Width"), "80");
    EXPECT_EQ(m.Get("Width#max"), "80");
    // Lowering a factor scales the width back up: 80 x 4 = 320 once binning is 1, then 320 x 2 =
    // 640 once decimation is 1 as well.
    EXPECT_TRUE(m.Set("BinningHorizontal", "1"));
    EXPECT_EQ(m.Get("Width"), "320");
    EXPECT_TRUE(m.Set("DecimationHorizontal", "1"));
    EXPECT_EQ(m.Get("Width"), "640");
}

TEST_F(SimNodeMaps, MonoCameraHasNoColourSelectors)
{
    DEV_HANDLE dev = Open(kMono);
    NodeMap m(Remote(dev));
    // Sorted because the comparison below is of the whole list; the single black level entry needs
    // no sorting.
    auto gains = m.Entries("GainSelector");
    std::sort(gains.begin(), gains.end());
    EXPECT_EQ(gains, (std::vector<std::string>{"All", "AnalogAll", "DigitalAll"}));
    EXPECT_EQ(m.Entries("BlackLevelSelector"), (std::vector<std::string>{"All"}));
    EXPECT_FALSE(m.Has("BalanceWhiteAuto"));
    // rfind with position 0 can match only at the start, so a result of 0 means that the vendor
    // name begins with QVR.
    EXPECT_EQ(m.Get("DeviceVendorName").rfind("QVR", 0), 0u);
    EXPECT_EQ(m.Get("DeviceTLType"), "USB3Vision");
    // A USB3 camera must not show features of the GigE transport.
    EXPECT_FALSE(m.Has("GevCurrentIPAddress"));
}

TEST_F(SimNodeMaps, FileAccessProtocolOverInMemoryFiles)
{
    DEV_HANDLE dev = Open(kMono);
    NodeMap m(Remote(dev));
    const std::string payload = "0123456789";
    // An operation takes three steps in this order: choose it, execute it, read its status. The
    // execute write is accepted even when the operation fails, so the outcome has to come from the
    // status.
    auto execute = [&](const char* operation) {
        EXPECT_TRUE(m.Set("FileOperationSelector", operation)) << operation;
        EXPECT_TRUE(m.Set("FileOperationExecute", "")) << operation;
        return m.Get("FileOperationStatus");
    };
    ASSERT_TRUE(m.Set("FileSelector", "UserFile1"));
    EXPECT_EQ(m.Get("FileSize#max"), "65536");
    // The mode takes effect when the file is opened, so it has to be set before Open.
    ASSERT_TRUE(m.Set("FileOpenMode", "Write"));
    EXPECT_EQ(execute("Open"), "Success");
    EXPECT_EQ(execute("Open"), "Failure");  // already open
    // The access buffer is written as a whole 1024 bytes; FileAccessLength, set to 10 below,
    // decides how many of them reach the file.
    std::vector<uint8_t> buffer(1024, 0);
    std::memcpy(buffer.data(), payload.data(), payload.size());
    GError* error = nullptr;
    // Written through Aravis directly, because Set has no branch for a raw register.
    arv_gc_register_set(ARV_GC_REGISTER(m.Node("FileAccessBuffer")), buffer.data(), buffer.size(), &error);
    ASSERT_EQ(error, nullptr);
    ASSERT_TRUE(m.Set("FileAccessOffset", "0"));
    ASSERT_TRUE(m.Set("FileAccessLength", "10"));
    EXPECT_EQ(execute("Write"), "Success");
    EXPECT_EQ(m.Get("FileOperationResult"), "10");
    EXPECT_EQ(execute("Read"), "Failure");    // opened for writing
    EXPECT_EQ(execute("Delete"), "Failure");  // still open
    EXPECT_EQ(execute("Close"), "Success");
    EXPECT_EQ(m.Get("FileSize"), "10");

    ASSERT_TRUE(m.Set("FileOpenMode", "Read"));
    EXPECT_EQ(execute("Open"), "Success");
    // Clears the buffer that still holds the written text, so that the bytes compared later can
    // only come from the file.
    std::fill(buffer.begin(), buffer.end(), 0);
    arv_gc_register_set(ARV_GC_REGISTER(m.Node("FileAccessBuffer")), buffer.data(), buffer.size(), &error);
    // Reading 100 bytes from offset 4 of a 10-byte file stops at its end: the result is 6 and the
    // bytes are "456789". Asking for too much is a success with a smaller count, not a failure.
    ASSERT_TRUE(m.Set("FileAccessOffset", "4"));
    ASSERT_TRUE(m.Set("FileAccessLength", "100"));
    EXPECT_EQ(execute("Read"), "Success");
    EXPECT_EQ(m.Get("FileOperationResult"), "6");
    arv_gc_register_get(ARV_GC_REGISTER(m.Node("FileAccessBuffer")), buffer.data(), buffer.size(), &error);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 6), "456789");
    EXPECT_EQ(execute("Close"), "Success");
    EXPECT_EQ(execute("Delete"), "Success");
    // After Delete the file can still be selected and has size 0.
    EXPECT_EQ(m.Get("FileSize"), "0");
    // The other file was not touched.
    ASSERT_TRUE(m.Set("FileSelector", "UserData"));
    EXPECT_NE(m.Get("FileSize"), "0");
}

TEST_F(SimNodeMaps, InjectedFileTransferFaults)
{
    DEV_HANDLE dev = Open(kMono);
    NodeMap m(Remote(dev));
    // Joins status and transferred length into one text, such as "Success/4", so that a row can
    // state both for a read.
    auto execute = [&](const char* operation) {
        EXPECT_TRUE(m.Set("FileOperationSelector", operation)) << operation;
        EXPECT_TRUE(m.Set("FileOperationExecute", "")) << operation;
        return m.Get("FileOperationStatus") + "/" + m.Get("FileOperationResult");
    };
    // The first number becomes the current access length and the second its maximum. The reads
    // below keep the length of 4, which is why a full transfer shows as "Success/4".
    ASSERT_EQ(p.SimCtl_SetFileAccessLength(kMono, 4, 16), GC_ERR_SUCCESS);
    EXPECT_EQ(m.Get("FileAccessLength"), "4");
    EXPECT_EQ(m.Get("FileAccessLength#max"), "16");
    EXPECT_FALSE(m.Set("FileAccessLength", "17"));
    EXPECT_EQ(p.SimCtl_SetFileAccessLength(kMono, 4, 2048), GC_ERR_INVALID_PARAMETER);
    ASSERT_TRUE(m.Set("FileSelector", "UserData"));
    ASSERT_TRUE(m.Set("FileOpenMode", "Read"));
    ASSERT_EQ(execute("Open"), "Success/0");
    // skip is the number of transfers that still go through before the fault, and result is what
    // the faulty one reports: -1 makes it fail, while a count of 0 or more would be a shorter
    // transfer.
    struct Row {
        uint32_t skip;
        int32_t result;
        std::vector<std::string> reads;
    };
    for (const Row& row :
         {Row{0, -1, {"Failure/0", "Success/4"}}, Row{1, 2, {"Success/4", "Success/2", "Success/4"}}}) {
        // The fault strikes once. With skip 1 and result 2 the reads give 4, then 2, then 4 again;
        // with skip 0 and result -1 the first read fails and the next one is normal.
        ASSERT_EQ(p.SimCtl_FailFileTransfer(kMono, row.skip, row.result), GC_ERR_SUCCESS);
        for (const auto& expected : row.reads)
            EXPECT_EQ(execute("Read"), expected);
    }
    EXPECT_EQ(execute("Close"), "Success/0");
}

TEST_F(SimNodeMaps, UnavailableEntryFollowsItsSelector)
{
    DEV_HANDLE dev = Open(kColour);
    NodeMap m(Remote(dev));
    // Line1 is first accepted under FrameStart, which shows that the later refusal comes from the
    // selector and not from the entry being unknown.
    ASSERT_TRUE(m.Set("TriggerSelector", "FrameStart"));
    EXPECT_TRUE(m.Set("TriggerSource", "Line1"));
    ASSERT_TRUE(m.Set("TriggerSelector", "AcquisitionStart"));
    const auto entries = m.Entries("TriggerSource");
    // The entry remains in the description, but under AcquisitionStart it is neither listed nor
    // accepted, and the source set for FrameStart does not show through.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Line1"), 0);
    EXPECT_FALSE(m.Set("TriggerSource", "Line1"));
    EXPECT_EQ(m.Get("TriggerSource"), "Software");
}

TEST_F(SimNodeMaps, CommandCompletionCanBeDelayed)
{
    ASSERT_EQ(p.SimCtl_SetCommandDelay(kMono, "AcquisitionStart", 200), GC_ERR_SUCCESS);
    DEV_HANDLE dev = Open(kMono);
    NodeMap m(Remote(dev));
    // Executing succeeds at once although the command is still running; completion has to be
    // polled from the register.
    ASSERT_TRUE(m.Set("AcquisitionStart", ""));
    // The command register reads the command value until the device has finished.
    EXPECT_EQ(m.Get("AcquisitionStartReg"), "1");
    bool done = false;
    // Up to 300 rounds of 10 ms give about three seconds before the test fails. Polling works
    // because the device's register cache is disabled, so each Get asks the port.
    for (int i = 0; i < 300 && !done; ++i) {
        done = m.Get("AcquisitionStartReg") == "0";
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(done);
    // The delay was set for AcquisitionStart by name, so AcquisitionStop must be finished by the
    // first read.
    ASSERT_TRUE(m.Set("AcquisitionStop", ""));
    EXPECT_EQ(m.Get("AcquisitionStopReg"), "0");
}

TEST_F(SimNodeMaps, ForceIpThroughTheInterfaceReaddressesTheDevice)
{
    NodeMap iface(gev);
    ASSERT_TRUE(iface.Loaded());
    // The force features below act on the selected device, so the selection has to come first.
    ASSERT_TRUE(SelectOnInterface(iface, kOther));
    // Kept to show at the end that the device with the new address is still the same one.
    const std::string mac = iface.Get("GevDeviceMACAddress");
    // Address features are integers, and Set parses decimal, hence to_string below: this value is
    // written as "167772165".
    const uint32_t forced = 0x0A000005;  // 10.0.0.5
    ASSERT_TRUE(iface.Set("GevDeviceForceIPAddress", std::to_string(forced)));
    ASSERT_TRUE(iface.Set("GevDeviceForceSubnetMask", std::to_string(0xFF000000u)));
    ASSERT_TRUE(iface.Set("GevDeviceForceGateway", "0"));

    // A device that is open somewhere refuses a new address.
    DEV_HANDLE dev = Open(kOther);
    // The address, mask and gateway written above survive this refusal; the same command succeeds
    // after DevClose without setting them again.
    EXPECT_FALSE(iface.Set("GevDeviceForceIP", ""));
    p.DevClose(dev);

    ASSERT_TRUE(iface.Set("GevDeviceForceIP", ""));
    EXPECT_FALSE(Listed(gev, kOther));  // it restarts its network interface first
    ASSERT_TRUE(WaitListed(gev, kOther));
    // Selected again because the device left the list and came back, so the old index need not fit
    // any more.
    ASSERT_TRUE(SelectOnInterface(iface, kOther));
    EXPECT_EQ(iface.Get("GevDeviceIPAddress"), std::to_string(forced));
    EXPECT_EQ(iface.Get("GevDeviceSubnetMask"), std::to_string(0xFF000000u));
    EXPECT_EQ(iface.Get("GevDeviceMACAddress"), mac);
    // The forced address is temporary: the persistent one is unchanged.
    DEV_HANDLE reopened = Open(kOther);
    // The camera's own map must agree with the interface on the current address while its
    // persistent address differs.
    NodeMap remote(Remote(reopened));
    EXPECT_EQ(remote.Get("GevCurrentIPAddress"), std::to_string(forced));
    EXPECT_NE(remote.Get("GevPersistentIPAddress"), std::to_string(forced));
}

TEST_F(SimNodeMaps, DeviceResetRestartsWithTheConfiguredAddress)
{
    // Sets how long the device stays away after a reset, so that WaitListed finds it within its
    // limit.
    ASSERT_EQ(p.SimCtl_SetReappearDelay(kOther, 20), GC_ERR_SUCCESS);
    const uint32_t persistent = 0xC0A80A63;  // 192.168.10.99
    // The two flags choose how the address is obtained, status is the name the interface must
    // report for it, and addressOk judges the address, since DHCP and link-local do not promise a
    // fixed one.
    struct Row {
        const char* persistentIp;
        const char* dhcp;
        const char* status;
        std::function<bool(uint32_t)> addressOk;
    };
    // The persistent address must match exactly. The DHCP one must share its upper 24 bits but not
    // be the same address, which would mean that the persistent one was used after all. For
    // link-local the upper 16 bits must be 0xA9FE.
    const Row rows[] = {
        {"1", "0", "PersistentIP", [&](uint32_t ip) { return ip == persistent; }},
        {"0", "1", "DHCP", [](uint32_t ip) { return (ip & 0xFFFFFF00u) == 0xC0A80A00u && ip != 0xC0A80A63u; }},
        {"0", "0", "LinkLocal", [](uint32_t ip) { return (ip >> 16) == 0xA9FEu; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        DEV_HANDLE dev = Open(kOther);
        // Kept outside the block because the port is tried once more after the reset.
        PORT_HANDLE port = Remote(dev);
        {
            NodeMap m(port);
            // The persistent address is written for all three rows, so only the flags can explain
            // a different address after the reset.
            ASSERT_TRUE(m.Set("GevPersistentIPAddress", std::to_string(persistent)));
            ASSERT_TRUE(m.Set("GevPersistentSubnetMask", std::to_string(0xFFFFFF00u)));
            ASSERT_TRUE(m.Set("GevCurrentIPConfigurationPersistentIP", row.persistentIp));
            ASSERT_TRUE(m.Set("GevCurrentIPConfigurationDHCP", row.dhcp));
            ASSERT_TRUE(m.Set("DeviceReset", ""));
        }
        uint8_t byte = 0;
        size_t size = 1;
        EXPECT_EQ(p.GCReadPort(port, 0x0000, &byte, &size), GC_ERR_IO);  // the old connection is gone
        // The camera must be listed again while the test still holds the old handle.
        ASSERT_TRUE(WaitListed(gev, kOther));
        INFO_DATATYPE type = 0;
        int32_t status = 0;
        // The call takes the buffer size through the same variable, so the value left by the port
        // read has to be replaced.
        size = sizeof status;
        ASSERT_EQ(p.IFGetDeviceInfo(gev, kOther, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
        // The reset ended the old connection, so the camera is free to be opened although dev has
        // not been closed yet.
        EXPECT_EQ(status, DEVICE_ACCESS_STATUS_READWRITE);
        // Closing the handle of a lost connection must still succeed; the next row then opens the
        // camera afresh.
        EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
        NodeMap iface(gev);
        ASSERT_TRUE(SelectOnInterface(iface, kOther));
        EXPECT_TRUE(row.addressOk(static_cast<uint32_t>(std::stoull(iface.Get("GevDeviceIPAddress")))))
            << iface.Get("GevDeviceIPAddress");
        EXPECT_EQ(iface.Get("GevDeviceIPConfigurationStatus"), row.status);
    }
}

TEST_F(SimNodeMaps, SystemAndInterfaceSelectors)
{
    NodeMap sys(tl);
    ASSERT_TRUE(sys.Loaded());
    EXPECT_EQ(sys.Get("TLType"), "Mixed");
    // The maximum is an index, so 1 stands for two interfaces; selecting 2 is refused further
    // down.
    EXPECT_EQ(sys.Get("InterfaceSelector#max"), "1");
    struct Row {
        const char* index;
        const char* id;
        bool gevFeatures;
    };
    for (const Row& row : {Row{"0", kGev, true}, Row{"1", kU3v, false}}) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(sys.Set("InterfaceSelector", row.index));
        EXPECT_EQ(sys.Get("InterfaceID"), row.id);
        GError* error = nullptr;
        // Availability is tested and not existence: the system description holds the GigE features
        // whichever interface is selected, and they become available with the selector. The cast
        // turns the gboolean, an int, into a bool for the comparison.
        EXPECT_EQ(static_cast<bool>(arv_gc_feature_node_is_available(
                      ARV_GC_FEATURE_NODE(sys.Node("GevInterfaceDefaultIPAddress")), &error)),
                  row.gevFeatures);
    }
    EXPECT_FALSE(sys.Set("InterfaceSelector", "2"));
    EXPECT_EQ(sys.Get("customReconnectEnable"), "0");
    ASSERT_TRUE(sys.Set("customReconnectEnable", "1"));
    EXPECT_EQ(sys.Get("customReconnectEnable"), "1");

    NodeMap iface(gev);
    EXPECT_EQ(iface.Get("InterfaceType"), "GigEVision");
    EXPECT_EQ(iface.Get("DeviceSelector#max"), "1");
    ASSERT_TRUE(SelectOnInterface(iface, kColour));
    // The interface map stays the same while the device is opened elsewhere, so the change from
    // ReadWrite to OpenReadOnly shows that the status is read live.
    EXPECT_EQ(iface.Get("DeviceAccessStatus"), "ReadWrite");
    DEV_HANDLE dev = Open(kColour, DEVICE_ACCESS_READONLY);
    EXPECT_EQ(iface.Get("DeviceAccessStatus"), "OpenReadOnly");
    p.DevClose(dev);
    EXPECT_EQ(iface.Get("GevInterfaceSubnetIPAddress"), std::to_string(0xC0A80A01u));
    NodeMap usb(u3v);
    EXPECT_EQ(usb.Get("InterfaceType"), "USB3Vision");
    // Here the node must be missing altogether, unlike in the system description, where it is
    // merely unavailable.
    EXPECT_FALSE(usb.Has("GevDeviceForceIP"));
}

}  // namespace
