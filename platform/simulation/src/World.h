#pragma once
// The simulated camera world: interfaces and devices as the "hardware" holds them,
// independent of what the consumer has listed or opened.
#include <simulation/sim_control.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Events.h"
#include "Frame.h"
#include "NodeMapBuilder.h"
#include "RegisterMap.h"

namespace lysim {

using Clock = std::chrono::steady_clock;

struct SimFile {
    std::string name;  // symbolic FileSelector entry
    std::string displayName;
    std::vector<uint8_t> data;
    size_t capacity = 0;
    bool open = false;
    int64_t openMode = 0;  // 0 Read, 1 Write, 2 ReadWrite
};

struct TriggerState {
    int64_t mode = 0, source = 0, activation = 0, overlap = 0;
    double delay = 0.0;
    uint64_t softwareCount = 0;
    uint64_t softwarePending = 0;  // software triggers not yet answered by a frame
};

// Feature values of a camera; they persist for the process.
struct CameraState {
    int64_t sensorWidth = 2448, sensorHeight = 2048;
    int64_t width = 2448, height = 2048, offsetX = 0, offsetY = 0;
    int64_t binningH = 1, binningV = 1, binningHMode = 0, binningVMode = 0;
    int64_t decimationH = 1, decimationV = 1, decimationHMode = 0, decimationVMode = 0;
    bool reverseX = false, reverseY = false;
    int64_t pixelFormat = 0;
    int64_t acquisitionMode = 2;  // Continuous
    int64_t acquisitionFrameCount = 1;
    bool frameRateEnable = false;
    double frameRate = 30.0;
    double exposureTime = 10000.0;
    int64_t exposureAuto = 0;
    int64_t triggerSelector = 0;
    std::map<int64_t, TriggerState> triggers;
    int64_t gainSelector = 0;
    std::map<int64_t, double> gain;
    int64_t gainAuto = 0;
    int64_t blackLevelSelector = 0;
    std::map<int64_t, double> blackLevel;
    int64_t balanceWhiteAuto = 0;
    int64_t brightnessAutoTarget = 128, brightnessAutoTolerance = 8;
    double brightnessAutoPercentile = 50.0;
    int64_t tlParamsLocked = 0;
    bool acquiring = false;
    std::string userId;
    double temperature = 41.5;
    // File access.
    int64_t fileSelector = 0, fileOperationSelector = 0, fileOpenMode = 0;
    int64_t fileAccessOffset = 0, fileAccessLength = 256, fileAccessLengthMax = kFileBufferSize;
    std::vector<uint8_t> fileAccessBuffer = std::vector<uint8_t>(kFileBufferSize, 0);
    int64_t fileOperationStatus = 0, fileOperationResult = 0;
    // Injected transfer fault: after this many good reads/writes the next one fails
    // (result < 0) or transfers only `fileFaultResult` bytes; -1 = none.
    int64_t fileFaultSkip = -1, fileFaultResult = -1;
    std::vector<SimFile> files;
    // Chunks and events.
    bool chunkModeActive = false;
    int64_t chunkSelector = 0;
    std::map<int64_t, bool> chunkEnable;
    int64_t eventSelector = 0;
    std::map<int64_t, int64_t> eventNotification;
    uint64_t framesSinceStart = 0;  // frames of the current acquisition, for the frame limits
    // Commands whose completion is delayed: name -> time they complete.
    std::map<std::string, Clock::time_point> commandDone;

    static constexpr uint32_t kFileBufferSize = 1024;
};

struct GevConfig {
    uint64_t mac = 0;
    uint32_t ip = 0, mask = 0, gateway = 0;  // current
    uint32_t persistentIp = 0, persistentMask = 0, persistentGateway = 0;
    uint32_t dhcpIp = 0, dhcpMask = 0, dhcpGateway = 0;  // what a DHCP server would give
    uint32_t capability = 0x7;                           // persistent, DHCP, link-local
    uint32_t configuration = 0x6;                        // DHCP and link-local
    uint32_t heartbeatTimeout = 3000;
    uint32_t packetSize = 1500;
    uint32_t streamPort = 0, streamDestination = 0, streamDelay = 0;
};

struct SimInterface;

struct SimDevice {
    std::string id;
    std::string tlType;  // "GEV", "U3V", ...
    std::string vendor, remoteVendor, model, serial, userName, version;
    int32_t sensor = SIM_SENSOR_MONO;
    uint32_t variants = 0;
    uint32_t extensionGroups = 49;  // of SIM_VARIANT_MANY_FEATURES
    std::string extraRootFeature, extraNodes;  // added to the remote description
    GevConfig gev;
    CameraState camera;

    bool removed = false;
    bool connected = true;
    Clock::time_point hiddenUntil{};  // unlisted until then (force-IP, reset)
    bool hiddenForever = false;
    uint32_t reappearDelayMs = 100;
    int32_t foreignAccess = 1;  // DEVICE_ACCESS_STATUS_* held by another host
    uint64_t epoch = 0;         // raised by a reset: older handles are stale
    int32_t openAccess = 0;     // DEVICE_ACCESS_* of this process' open handle, 0 = closed
    std::map<std::string, uint32_t> commandDelayMs;
    std::map<std::string, uint64_t> commandCount;  // executions of each remote-device command
    SimInterface* parent = nullptr;
    std::shared_ptr<DeviceLink> link;
    // Scripted by the test control.
    uint32_t incompleteFrames = 0;  // the next frames that arrive incomplete
    int32_t incompleteLines = -1;   // the lines they carry; negative: half of them
    bool unthrottled = false;
    uint16_t leaderStatus = 0, trailerStatus = 0;
    uint16_t lineFirst = 0, lineCount = 0;
    double illumination = 1.0, cast[3] = {1.0, 1.0, 1.0};
    int32_t statusType = INFO_DATATYPE_UINT16;  // how buffer infos 1000 and 1001 answer
    uint32_t statusSize = 2;
    std::map<uint64_t, int32_t> failWrites;  // remote register address -> code of its next write
    bool portHeld = false;                   // remote port accesses wait until released
    int64_t dropAfterAccesses = -1;          // the link drops after this many more; -1 never
    uint64_t failAfterAccesses = 0;          // accesses that pass before failAccesses begin
    uint64_t failAccesses = 0;               // accesses that then fail with failCode
    int32_t failCode = 0;

    bool IsGev() const { return tlType == "GEV"; }
    bool Listed(Clock::time_point now) const { return !removed && connected && !hiddenForever && now >= hiddenUntil; }
    bool HasStream() const { return (variants & SIM_VARIANT_NO_DATA_STREAM) == 0; }
    uint32_t StreamCount() const { return !HasStream() ? 0 : (variants & SIM_VARIANT_TWO_DATA_STREAMS) != 0 ? 2 : 1; }
    int32_t AccessStatus() const;

    // The remote device's description and registers, built on first use.
    std::shared_ptr<RegisterMap> RemoteRegisters();
    const std::string& RemoteXml();
    uint64_t RemoteXmlAddress() const { return 0x00100000; }
    void InvalidateRemote()
    {
        remoteRegisters_.reset();
        remoteXml_.clear();
    }

    // Gone for good: the camera stops and the host's waits on it fail.
    void Unplug()
    {
        removed = true;
        camera.acquiring = false;
        if (link)
            link->SetConnected(false);
    }
    // The link drops: unlisted, its handles fail with GC_ERR_IO, the host hears of it.
    void Disconnect();
    // Counts one access through the remote port against dropAfterAccesses and the scripted
    // failures; returns the code the access fails with, or success.
    int32_t CountRemoteAccess()
    {
        if (dropAfterAccesses > 0 && --dropAfterAccesses == 0) {
            dropAfterAccesses = -1;
            Disconnect();
        }
        if (failAccesses == 0)
            return 0;
        if (failAfterAccesses > 0) {
            --failAfterAccesses;
            return 0;
        }
        --failAccesses;
        return failCode;
    }
    void ResetCamera();  // power-on state after DeviceReset
    void InitCamera();   // defaults by sensor and variants

private:
    std::shared_ptr<RegisterMap> remoteRegisters_;
    std::string remoteXml_;
};

struct SimInterface {
    std::string id, tlType, displayName;
    uint64_t mac = 0;
    uint32_t subnetIp = 0, subnetMask = 0, gateway = 0;
    bool removed = false;
    std::vector<std::shared_ptr<SimDevice>> devices;
};

// Process-wide state; every access holds Mutex().
struct World {
    std::vector<std::shared_ptr<SimInterface>> interfaces;
    uint64_t nextMacSuffix = 1;
    std::map<std::string, uint64_t> callCounts;
    std::map<std::string, int32_t> failNext;
    int64_t systemTLType = 3;  // "Mixed"

    void Reset();
    std::shared_ptr<SimInterface> FindInterface(const std::string& id) const;
    std::shared_ptr<SimDevice> FindDevice(const std::string& id) const;
    int32_t AddDevice(SimInterface& parent, const SimDeviceConfig& config, std::string* idOut);
};

World& TheWorld();
std::recursive_mutex& Mutex();
// Notified under Mutex() whenever a held remote port may have been let go.
std::condition_variable_any& PortReleased();

// Builds the remote device's description into builder (Camera.cpp).
void DescribeCamera(SimDevice& device, NodeMapBuilder& builder);

// Full path of the producer file, as the dynamic loader found it.
std::string ProducerPath();

// Bytes of one payload at the camera's current settings.
int64_t PayloadSizeOf(const SimDevice& device);

// One frame the camera is about to send.
struct FrameJob {
    FrameSettings settings;
    bool incomplete = false;
    int32_t incompleteLines = -1;
    uint16_t leaderStatus = 0, trailerStatus = 0;
    int32_t statusType = 0;
    uint32_t statusSize = 0;
    uint64_t layoutId = 0;
    double periodUs = 0.0;  // time to the next frame; 0 = at once
};

// Under the world lock: whether the camera sends a frame now. Counts it against the
// acquisition mode's limit and sends the events it causes (Camera.cpp).
bool StartFrame(SimDevice& device, uint64_t frameId, FrameJob* job);

// Applies a forced address set to a device as the interface's force command does.
void ForceDeviceIp(SimDevice& device, uint32_t ip, uint32_t mask, uint32_t gateway);

}  // namespace lysim
