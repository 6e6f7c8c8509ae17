// Reads every property of every node of the colour camera's remote-device node map, as the
// properties cache does on every camera open: through the C interface, and the same reads
// straight on ArvGc over the same port, in one run. Not a test: run bin/kestrel_nodes_benchmark.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArvGcReadAll.h"
#include "kestrel/kestrel.h"
#include "lumeyard_bench/BenchmarkMain.h"
#include "simulation/SimProducer.h"

extern "C" {
#include "PortDevice.h"
}

namespace {

// Holds plain handles that nothing here closes: both benchmarks use the one static camera until
// the process ends. A null module means that the camera was not found.
struct Camera {
    KESTREL_MODULE module = nullptr;
    KESTREL_PORT port = nullptr;
    KESTREL_NODE_MAP map = nullptr;
    std::string description;
};

// Gathers the descriptors a found-callback reports. On is static so that it fits a C function
// pointer; the context carries the object, which must therefore outlive the registration.
template <class Descriptor>
struct Found {
    std::vector<Descriptor> all;
    static void On(Descriptor d, void* context) { static_cast<Found*>(context)->all.push_back(d); }
};

// Asks for the size first, then for the text. Building the result from c_str() cuts it at the
// first zero character; otherwise a terminator counted in the size would stay in the string and
// the comparison with a plain id would fail.
std::string Text(KESTREL_RETURN_CODE (*get)(KESTREL_MODULE_DESCRIPTOR, char*, size_t*), KESTREL_MODULE_DESCRIPTOR h)
{
    size_t size = 0;
    get(h, nullptr, &size);
    std::string text(size, '\0');
    get(h, text.data(), &size);
    return text.c_str();
}

// The colour GigE camera of the simulated producer, found and opened as the program does.
Camera& ColourCamera()
{
    // The static is filled once, on the first call, so opening the camera is shared by both
    // benchmarks. If the lambda throws, the static stays uninitialised and the next call tries
    // again.
    static Camera camera = [] {
        Camera c;
        // Linked into this program, the library looks for the producer beside the program.
        const std::string cti = simulation::testing::SimProducer::Path();
        // Keeps the folder part of the path, so /a/b/x.cti gives /a/b. It is set before the
        // library starts and looks up its producers.
        setenv("GENICAM_GENTL64_PATH", cti.substr(0, cti.rfind('/')).c_str(), 1);
        KESTREL_InitializeLibrary();
        KESTREL_CTIPaths_Update();
        size_t size = 0;
        KESTREL_CTIPaths_GetPath(0, nullptr, &size);
        std::string path(size, '\0');
        KESTREL_CTIPaths_GetPath(0, path.data(), &size);
        KESTREL_PRODUCER_LIBRARY producer = nullptr;
        // The length passed includes the terminator. It is taken with strlen because path was
        // sized by the library and may already count one.
        KESTREL_ProducerLibrary_Construct(path.c_str(), std::strlen(path.c_str()) + 1, &producer);
        KESTREL_SYSTEM_DESCRIPTOR systemDescriptor = nullptr;
        KESTREL_ProducerLibrary_GetSystem(producer, &systemDescriptor);
        KESTREL_SYSTEM system = nullptr;
        KESTREL_SystemDescriptor_OpenSystem(systemDescriptor, &system);
        // Static because the callback stays registered after this lambda returns and holds a
        // pointer to it.
        static Found<KESTREL_INTERFACE_DESCRIPTOR> interfaces;
        KESTREL_CALLBACK_HANDLE handle = 0;
        KESTREL_System_RegisterInterfaceFoundCallback(system, &Found<KESTREL_INTERFACE_DESCRIPTOR>::On, &interfaces,
                                                      &handle);
        // The update makes the callback fill the list, which the loop below reads right away;
        // registering after it would miss the interfaces.
        KESTREL_System_UpdateInterfaces(system, 100);
        for (auto i : interfaces.all) {
            KESTREL_MODULE_DESCRIPTOR m = nullptr;
            KESTREL_InterfaceDescriptor_ToModuleDescriptor(i, &m);
            if (Text(KESTREL_ModuleDescriptor_GetID, m) != "SimGEV0") {
                continue;
            }
            KESTREL_INTERFACE iface = nullptr;
            KESTREL_InterfaceDescriptor_OpenInterface(i, &iface);
            // Static for the same reason as the interface list, since the interface keeps its
            // pointer.
            static Found<KESTREL_DEVICE_DESCRIPTOR> devices;
            KESTREL_Interface_RegisterDeviceFoundCallback(iface, &Found<KESTREL_DEVICE_DESCRIPTOR>::On, &devices,
                                                          &handle);
            KESTREL_Interface_UpdateDevices(iface, 300);
            for (auto d : devices.all) {
                KESTREL_MODULE_DESCRIPTOR dm = nullptr;
                KESTREL_DeviceDescriptor_ToModuleDescriptor(d, &dm);
                if (Text(KESTREL_ModuleDescriptor_GetID, dm) != "QVR24050001") {
                    continue;
                }
                KESTREL_DEVICE device = nullptr;
                KESTREL_DeviceDescriptor_OpenDevice(d, KESTREL_DEVICE_ACCESS_TYPE_CONTROL, &device);
                KESTREL_REMOTE_DEVICE remote = nullptr;
                KESTREL_Device_GetRemoteDevice(device, &remote);
                KESTREL_RemoteDevice_ToModule(remote, &c.module);
            }
        }
        // The null check comes first, so neither call after it is made for a camera that was not
        // found. A zero return code means success.
        if (c.module == nullptr || KESTREL_Module_GetNodeMap(c.module, 0, &c.map) != 0 ||
            KESTREL_Module_GetPort(c.module, &c.port) != 0) {
            throw std::runtime_error("the simulated colour camera cannot be opened");
        }
        KESTREL_PORT_URL url = nullptr;
        uint64_t address = 0;
        uint64_t length = 0;
        KESTREL_Port_GetURL(c.port, 0, &url);
        KESTREL_PortURL_GetFileRegisterAddress(url, &address);
        KESTREL_PortURL_GetFileSize(url, &length);
        // The buffer gets its full length before the read writes into it. The bytes are kept as
        // read, for ArvGc to build its own nodes from the same description.
        c.description.resize(length);
        KESTREL_Port_Read(c.port, address, c.description.data(), length);
        return c;
    }();
    return camera;
}

// Makes the size call and the text call that a caller of the C interface needs, both within the
// measured time. The stack buffer keeps allocation out of the figures; for a text over 1024 bytes
// just the size is asked.
template <class Handle, class Get>
void ReadString(Handle h, Get get)
{
    char text[1024];
    size_t size = 0;
    get(h, nullptr, &size);
    if (size <= sizeof(text)) {
        get(h, text, &size);
    }
    benchmark::DoNotOptimize(text);
}

// Return codes are ignored, and n, v, d and f are scratch that later reads overwrite. Only type,
// access and count steer the flow; a type that could not be read stays -1.
void ReadNode(KESTREL_NODE node)
{
    int32_t type = -1;
    int32_t access = 0;
    int32_t n = 0;
    int64_t v = 0;
    double d = 0;
    uint64_t count = 0;
    KESTREL_FLAG f = 0;
    ReadString(node, KESTREL_Node_GetName);
    ReadString(node, KESTREL_Node_GetDisplayName);
    ReadString(node, KESTREL_Node_GetDescription);
    ReadString(node, KESTREL_Node_GetToolTip);
    KESTREL_Node_GetType(node, &type);
    KESTREL_Node_GetAccessStatus(node, &access);
    KESTREL_Node_GetVisibility(node, &n);
    KESTREL_Node_GetCachingMode(node, &n);
    KESTREL_Node_GetPollingTime(node, &v);
    KESTREL_Node_GetIsFeature(node, &f);
    KESTREL_Node_GetIsStreamable(node, &f);
    KESTREL_Node_GetNumSelectingNodes(node, &count);
    for (uint64_t i = 0; i < count; ++i) {
        KESTREL_NODE other = nullptr;
        // The binding finds its node for a list element by the handle alone.
        KESTREL_Node_GetSelectingNode(node, i, &other);
    }
    // Relies on the order of the status values: whatever lies below write-only has had its general
    // properties read above and is left here, before the reads that depend on the type.
    if (access < KESTREL_NODE_ACCESS_STATUS_WRITE_ONLY) {
        return;
    }
    // A write-only node still has its limits, unit or entries read, but not its value.
    const bool readable = access != KESTREL_NODE_ACCESS_STATUS_WRITE_ONLY;
    if (type == KESTREL_NODE_TYPE_INTEGER) {
        KESTREL_INTEGER_NODE t = nullptr;
        KESTREL_Node_ToIntegerNode(node, &t);
        KESTREL_IntegerNode_GetMinimum(t, &v);
        KESTREL_IntegerNode_GetMaximum(t, &v);
        KESTREL_IntegerNode_GetIncrement(t, &v);
        ReadString(t, KESTREL_IntegerNode_GetUnit);
        KESTREL_IntegerNode_GetRepresentation(t, &n);
        if (readable)
            KESTREL_IntegerNode_GetValue(t, 0, &v);
    } else if (type == KESTREL_NODE_TYPE_FLOAT) {
        KESTREL_FLOAT_NODE t = nullptr;
        KESTREL_Node_ToFloatNode(node, &t);
        KESTREL_FloatNode_GetMinimum(t, &d);
        KESTREL_FloatNode_GetMaximum(t, &d);
        KESTREL_FloatNode_GetIncrement(t, &d);
        ReadString(t, KESTREL_FloatNode_GetUnit);
        KESTREL_FloatNode_GetDisplayNotation(t, &n);
        KESTREL_FloatNode_GetDisplayPrecision(t, &v);
        if (readable)
            KESTREL_FloatNode_GetValue(t, 0, &d);
    } else if (type == KESTREL_NODE_TYPE_ENUMERATION) {
        KESTREL_ENUMERATION_NODE t = nullptr;
        KESTREL_Node_ToEnumerationNode(node, &t);
        KESTREL_EnumerationNode_GetNumEntries(t, &count);
        // An entry is read through two handles: the symbolic value through the entry itself, the
        // display name and access status through its general node.
        for (uint64_t i = 0; i < count; ++i) {
            KESTREL_ENUMERATION_ENTRY_NODE e = nullptr;
            KESTREL_NODE en = nullptr;
            KESTREL_EnumerationNode_GetEntry(t, i, &e);
            KESTREL_EnumerationEntryNode_ToNode(e, &en);
            ReadString(e, KESTREL_EnumerationEntryNode_GetSymbolicValue);
            ReadString(en, KESTREL_Node_GetDisplayName);
            KESTREL_Node_GetAccessStatus(en, &n);
        }
        KESTREL_ENUMERATION_ENTRY_NODE current = nullptr;
        if (readable)
            KESTREL_EnumerationNode_GetCurrentEntry(t, 0, &current);
    } else if (type == KESTREL_NODE_TYPE_BOOLEAN) {
        KESTREL_BOOLEAN_NODE t = nullptr;
        KESTREL_Node_ToBooleanNode(node, &t);
        if (readable)
            KESTREL_BooleanNode_GetValue(t, 0, &f);
    } else if (type == KESTREL_NODE_TYPE_STRING) {
        KESTREL_STRING_NODE t = nullptr;
        KESTREL_Node_ToStringNode(node, &t);
        KESTREL_StringNode_GetMaximumLength(t, &v);
        if (readable) {
            // Same two calls as ReadString, written out because the value getter takes an extra
            // argument.
            char text[1024];
            size_t size = 0;
            KESTREL_StringNode_GetValue(t, 0, nullptr, &size);
            if (size <= sizeof(text))
                KESTREL_StringNode_GetValue(t, 0, text, &size);
        }
    }
}

void KestrelReadAll(benchmark::State& state)
{
    Camera& camera = ColourCamera();
    uint64_t count = 0;
    KESTREL_NodeMap_GetNumNodes(camera.map, &count);
    // The handles are fetched before the timed loop, so that looking nodes up is not part of the
    // result.
    std::vector<KESTREL_NODE> nodes(count);
    for (uint64_t i = 0; i < count; ++i) {
        if (KESTREL_NodeMap_GetNode(camera.map, i, &nodes[i]) != 0) {
            state.SkipWithError("a node of the map cannot be had");
            return;
        }
    }
    if (count == 0) {
        // No return is needed: after SkipWithError the timed loop below does not run its body.
        state.SkipWithError("the node map holds no node");
    }
    for (auto _ : state) {
        // One lock spans a whole pass, so its cost is in the measured time once per pass and not
        // once per node.
        KESTREL_NodeMap_Lock(camera.map);
        for (KESTREL_NODE node : nodes) {
            ReadNode(node);
        }
        KESTREL_NodeMap_Unlock(camera.map);
    }
    state.counters["nodes"] = static_cast<double>(count);
    // The rate multiplies the count by the iterations and divides by the time; inverting it gives
    // seconds per node. A pass of 4 ms over 2000 nodes comes out as 2 microseconds.
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Adapts the C interface to the callback ArvGc's port device expects: return code 0 becomes TRUE,
// anything else FALSE. The port pointer is the one handed to kg_port_device_new.
gboolean PortRead(void* port, guint64 address, void* data, guint32 size)
{
    return KESTREL_Port_Read(static_cast<KESTREL_PORT>(port), address, data, size) == 0;
}
gboolean PortWrite(void* port, guint64 address, const void* data, guint32 size)
{
    return KESTREL_Port_Write(static_cast<KESTREL_PORT>(port), address, data, size) == 0;
}

// The same reads on ArvGc alone, over the same port of the same camera.
void ArvGcReadAll(benchmark::State& state)
{
    Camera& camera = ColourCamera();
    // Reads go through the camera's own port, and the description lives in the static camera, so
    // both outlast the device.
    KgPortDevice* device = kg_port_device_new(PortRead, PortWrite, camera.port, camera.description.data(),
                                              camera.description.size(), nullptr);
    ArvGc* gc = kg_port_device_get_gc(device);
    const std::vector<ArvGcFeatureNode*> nodes = kestrel_genapi::bench::ArvGcFeatureNodes(gc);
    if (nodes.empty()) {
        state.SkipWithError("ArvGc found no feature node");
    }
    for (auto _ : state) {
        kestrel_genapi::bench::ReadEveryProperty(nodes);
    }
    // This is the length of ArvGc's own list, so per_node divides by that and not by the number of
    // nodes in the other benchmark's map.
    state.counters["nodes"] = static_cast<double>(nodes.size());
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Comes last, because gc and the node pointers belong to the device. A skipped run gets here
    // as well.
    g_object_unref(device);
}

// The functions are registered under their own names, and main pairs them by these names as
// strings, so renaming one means changing it there too.
BENCHMARK(ArvGcReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelReadAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The two take turns in ten short runs each: one long run of each drifted apart with the
    // machine's load (+-15 % between single runs here).
    return lumeyard_bench::RunBenchmarks(
        argc, argv, {{"KestrelReadAll", "ArvGcReadAll", 1.3}}, nullptr, nullptr,
        {"--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2"});
}
