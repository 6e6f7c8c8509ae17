// The remote device of a simulated camera: its description and register behaviour.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "World.h"

namespace lysim {

namespace {

using P = Packing;
// Shared by the three tables below and returned by FormatOf when a code is not found. In the
// standard codes, bits 16 to 23 hold the bits per pixel and agree with the first number after the
// code: 0x01080001 carries 0x08, so 8. The codes starting with 0x4000 do not follow this, so their
// size comes from the table alone.
const PixelFormatInfo kMono8{"Mono8", "Mono 8", 0x01080001, 8, 8, P::U8};
// The order matters: FormatsOf hands out the first three entries by index for some cameras, so a
// new format belongs behind them.
const PixelFormatInfo kMonoFormats[] = {
    kMono8,
    {"Mono10", "Mono 10", 0x01100003, 16, 10, P::U16},
    {"Mono12", "Mono 12", 0x01100005, 16, 12, P::U16},
    {"Mono10p", "Mono 10 packed", 0x010A0046, 10, 10, P::P10},
    {"Mono12p", "Mono 12 packed", 0x010C0047, 12, 12, P::P12},
    {"Mono10g40QVR", "Mono 10 (g40)", 0x4000000F, 10, 10, P::G40},
    {"Mono12g24QVR", "Mono 12 (g24)", 0x4000001F, 12, 12, P::G24},
};
// Formats of a sensor whose top-left pixels are red and green. Mono8 is offered here as well, so
// the fallback of FormatOf is a valid choice on colour cameras too.
const PixelFormatInfo kColourFormats[] = {
    kMono8,
    {"BayerRG8", "Bayer RG 8", 0x01080009, 8, 8, P::U8},
    {"BayerRG10", "Bayer RG 10", 0x0110000D, 16, 10, P::U16},
    {"BayerRG12", "Bayer RG 12", 0x01100011, 16, 12, P::U16},
    {"BayerRG10p", "Bayer RG 10 packed", 0x010A0058, 10, 10, P::P10},
    {"BayerRG12p", "Bayer RG 12 packed", 0x010C0059, 12, 12, P::P12},
    {"BayerRG10g40QVR", "Bayer RG 10 (g40)", 0x40000001, 10, 10, P::G40},
    {"BayerRG12g24QVR", "Bayer RG 12 (g24)", 0x40000011, 12, 12, P::G24},
    {"RGB8", "RGB 8", 0x02180014, 24, 8, P::RGB8},
    {"BGR8", "BGR 8", 0x02180015, 24, 8, P::BGR8},
};

// The same set for a sensor that starts with green and red. It has to be kept in step with the
// table above by hand; the two differ in the Bayer entries and share Mono8, RGB8 and BGR8.
const PixelFormatInfo kColourGrFormats[] = {
    kMono8,
    {"BayerGR8", "Bayer GR 8", 0x01080008, 8, 8, P::U8},
    {"BayerGR10", "Bayer GR 10", 0x0110000C, 16, 10, P::U16},
    {"BayerGR12", "Bayer GR 12", 0x01100010, 16, 12, P::U16},
    {"BayerGR10p", "Bayer GR 10 packed", 0x010A0056, 10, 10, P::P10},
    {"BayerGR12p", "Bayer GR 12 packed", 0x010C0057, 12, 12, P::P12},
    {"BayerGR10g40QVR", "Bayer GR 10 (g40)", 0x40000003, 10, 10, P::G40},
    {"BayerGR12g24QVR", "Bayer GR 12 (g24)", 0x40000013, 12, 12, P::G24},
    {"RGB8", "RGB 8", 0x02180014, 24, 8, P::RGB8},
    {"BGR8", "BGR 8", 0x02180015, 24, 8, P::BGR8},
};

// Decides which formats a camera has. The PixelFormat feature, the chunk's enumeration and
// FormatOf all draw on this, so the choices a host sees and the codes a frame can resolve stay the
// same set. The sensor is tested before the vendor, so a colour camera gets its whole table
// whatever its vendor.
std::vector<PixelFormatInfo> FormatsOf(const SimDevice& d)
{
    if (d.sensor == SIM_SENSOR_BAYER_GR)
        return {std::begin(kColourGrFormats), std::end(kColourGrFormats)};
    if (d.sensor == SIM_SENSOR_BAYER_RG)
        return {std::begin(kColourFormats), std::end(kColourFormats)};
    // A monochrome camera of another vendor is limited to the unpacked 8, 10 and 12 bit formats
    // and offers none of the packed ones.
    if (d.vendor != "Quovera")
        return {kMonoFormats[0], kMonoFormats[1], kMonoFormats[2]};
    return {std::begin(kMonoFormats), std::end(kMonoFormats)};
}

// Resolves the stored code against this camera's own formats. A code from another sensor kind is
// not found: 0x01080009 (BayerRG8) on a monochrome camera comes back as Mono8, so callers get a
// usable format rather than an error.
PixelFormatInfo FormatOf(const SimDevice& d, int64_t code)
{
    for (const auto& f : FormatsOf(d))
        if (f.code == code)
            return f;
    return kMono8;
}

// Image sizes are the minimum plus whole steps: 64, 72, 80 and so on for the width, 64, 66, 68 for
// the height. The features' limits, Rescale and the refusal of too large scaling factors share
// these values, so a change here reaches them together.
constexpr int64_t kWidthMin = 64, kWidthInc = 8, kHeightMin = 64, kHeightInc = 2;
constexpr int64_t kOffsetXInc = 8, kOffsetYInc = 2;
// How long an automatic mode stays at Once; autoMode in DescribeCamera arms the timers with it.
constexpr double kOnceDurationMs = 300.0;

// Chunk selector entries and the chunk each one adds.
struct ChunkInfo {
    // Entry name shown by ChunkSelector.
    const char* name;
    // Selector value, also the key in the camera's chunkEnable map. 0 is the image, which is
    // handled apart: it cannot be switched off and is not put in the chunk list of a frame.
    int64_t value;
    // Identifier that goes into the frame settings when the chunk is enabled.
    uint32_t id;
};
// The order of this table is the order in which SettingsOf appends enabled chunks, whatever order
// the host enabled them in.
const ChunkInfo kChunks[] = {{"Image", 0, kChunkIdImage},         {"Width", 1, kChunkIdWidth},
                             {"Height", 2, kChunkIdHeight},       {"PixelFormat", 3, kChunkIdPixelFormat},
                             {"Timestamp", 4, kChunkIdTimestamp}, {"FrameID", 5, kChunkIdFrameId},
                             {"LineInfo", 6, kChunkIdLineInfo}};

// Rounds down to a step counted from min, not from zero. Floor(1229, 8, 64) takes 1165 / 8 = 145
// whole steps and gives 64 + 1160 = 1224. Division truncates toward zero, so a value below min
// does not reliably come back as min: 50 gives 56. Where that can happen, the caller has to clamp.
int64_t Floor(int64_t value, int64_t inc, int64_t min)
{
    return min + ((value - min) / inc) * inc;
}

// Effective sensor size after binning and decimation.
int64_t EffectiveWidth(const CameraState& c)
{
    // Width available for the area at the current factors. The factors must not be zero; they are
    // offered as 1 to 4.
    return c.sensorWidth / c.binningH / c.decimationH;
}
int64_t EffectiveHeight(const CameraState& c)
{
    // Leftover lines are dropped: 2048 lines binned by 3 give 682, and the last two sensor lines
    // are not used.
    return c.sensorHeight / c.binningV / c.decimationV;
}

// Binning and decimation change the scale of the image: keep the field of view and
// pull the area back inside the new limits.
void Rescale(CameraState& c, int64_t oldFactorX, int64_t newFactorX, int64_t oldFactorY, int64_t newFactorY)
{
    // Reads the limits from the camera state, so the caller must have stored the new factor
    // already. The old factor then exists only in the arguments. An axis that does not change is
    // passed as 1 and 1, which leaves its products as they were.
    const int64_t maxW = EffectiveWidth(c), maxH = EffectiveHeight(c);
    // Scales, rounds to a step, then clamps, so a small area is lifted to the minimum and a large
    // one cut to the sensor. A full width of 2448 going from factor 1 to 4 becomes 612, which
    // rounds to 608. The size has to be settled before the offsets, whose upper limit is what the
    // size leaves over.
    c.width = std::clamp(Floor(c.width * oldFactorX / newFactorX, kWidthInc, kWidthMin), kWidthMin,
                         Floor(maxW, kWidthInc, kWidthMin));
    c.height = std::clamp(Floor(c.height * oldFactorY / newFactorY, kHeightInc, kHeightMin), kHeightMin,
                          Floor(maxH, kHeightInc, kHeightMin));
    // The offset moves with the scale and is rounded down to its step: 104 at factor 1 becomes 52
    // at factor 2, then 48.
    c.offsetX =
        std::clamp<int64_t>((c.offsetX * oldFactorX / newFactorX) / kOffsetXInc * kOffsetXInc, 0, maxW - c.width);
    c.offsetY =
        std::clamp<int64_t>((c.offsetY * oldFactorY / newFactorY) / kOffsetYInc * kOffsetYInc, 0, maxH - c.height);
    // The clamp's upper limit need not lie on a step: 612 - 608 leaves 4, which is no multiple of
    // 8. Rounding down once more turns it into 0 and cannot leave the range.
    c.offsetX -= c.offsetX % kOffsetXInc;
    c.offsetY -= c.offsetY % kOffsetYInc;
}

// An automatic mode set to Once runs a short while and then reads Off, as a camera
// does when its single adjustment has converged.
struct OnceTimer {
    // Moment at which Once ends. A timer that was not armed lies at the clock's epoch, so a mode
    // found at Once with a new timer counts as finished at its first read.
    Clock::time_point until{};
};

// Settings over the whole 64-bit range, where a value that passes through a double changes.
void DescribeWideIntegers(NodeMapBuilder& b, std::vector<std::string>& root)
{
    const struct {
        const char* name;
        const char* displayName;
        int64_t increment;
        const char* representation;
    } kinds[] = {
        {"WideInteger", "Wide Integer", 1, "Linear"},
        {"WideHexInteger", "Wide Hex Integer", 16, "HexNumber"},
    };
    std::vector<std::string> features;
    for (const auto& kind : kinds) {
        // Each value is owned by the getter and setter that capture it. It is not part of the
        // camera state, so a newly built description starts at 0 again.
        auto value = std::make_shared<int64_t>(0);
        b.Integer(
            kind.name, 0, Access::RW, [value] { return *value; },
            [value](int64_t v) -> GC_ERROR {
                *value = v;
                return GC_ERR_SUCCESS;
            },
            IntLimits{0, std::numeric_limits<int64_t>::max(), kind.increment, "", "", "", kind.representation, 8},
            Describe(kind.displayName, "A setting over the whole 64-bit range."));
        // Collected while the nodes are made, so the category lists exactly the features that
        // exist.
        features.push_back(kind.name);
    }
    b.Category("WideIntegerControl", features, Describe("Wide Integer Control", "Settings over 64 bits."));
    root.push_back("WideIntegerControl");
}

// The many-features variant: plain settings without any behaviour behind them, so that a
// consumer's handling of a large description can be measured.
void DescribeExtensions(NodeMapBuilder& b, std::vector<std::string>& root, int groupCount)
{
    constexpr int kPerGroup = 100;
    // One block holds the values of all groups, sized up front and not resized later. That keeps
    // the slot pointers taken below valid; growing the vector afterwards would leave them
    // dangling.
    auto values = std::make_shared<std::vector<int64_t>>(static_cast<size_t>(groupCount) * kPerGroup, 0);
    std::vector<std::string> groups;
    for (int g = 0; g < groupCount; ++g) {
        std::vector<std::string> features;
        for (int i = 0; i < kPerGroup; ++i) {
            // Numbering runs on across groups: group 2, entry 5 is number 205 and is named
            // Extension0205.
            const int n = g * kPerGroup + i;
            char name[32];
            std::snprintf(name, sizeof name, "Extension%04d", n);
            int64_t* slot = &(*values)[static_cast<size_t>(n)];
            // Skips the nine letters of "Extension", so the display name reads "Extension 0205".
            // The visibility cycles through three levels along with the type.
            const Meta meta = Describe(std::string("Extension ") + (name + 9), "A setting of the extension block.",
                                       i % 3 == 0   ? "Beginner"
                                       : i % 3 == 1 ? "Expert"
                                                    : "Guru");
            // Captures the shared vector next to the raw slot pointer. The pointer alone would not
            // keep the block alive once this function has returned.
            auto keep = [values, slot](int64_t v) -> GC_ERROR {
                *slot = v;
                return GC_ERR_SUCCESS;
            };
            // The type follows the position within the group, not the running number. Both
            // Extension0099 (position 99) and Extension0100 (position 0 of the next group) are
            // therefore integers.
            switch (i % 3) {
                case 0:
                    b.Integer(
                        name, 0, Access::RW, [values, slot] { return *slot; }, keep, IntLimits{0, 1000000}, meta);
                    break;
                case 1: {
                    FloatLimits limits;
                    limits.max = 1000.0;
                    // Floats are kept as whole eighths in the integer slot. 2.5 is stored as 20
                    // and read back unchanged, while 2.3 becomes 18.4, is cut to 18 and reads back
                    // as 2.25.
                    b.Float(
                        name, 0, Access::RW, [values, slot] { return static_cast<double>(*slot) / 8.0; },
                        [values, slot](double v) -> GC_ERROR {
                            *slot = static_cast<int64_t>(v * 8.0);
                            return GC_ERR_SUCCESS;
                        },
                        limits, meta);
                    break;
                }
                // Booleans use the same kind of slot, holding 0 or 1.
                default:
                    b.Boolean(
                        name, 0, Access::RW, [values, slot] { return *slot != 0; },
                        [values, slot](bool on) -> GC_ERROR {
                            *slot = on ? 1 : 0;
                            return GC_ERR_SUCCESS;
                        },
                        meta);
            }
            features.push_back(name);
        }
        char group[32];
        // The group name has 14 letters before its number, which is what the display name below
        // skips.
        std::snprintf(group, sizeof group, "ExtensionGroup%02d", g);
        b.Category(group, features, Describe(std::string("Extension group ") + (group + 14), "Extension settings."));
        groups.push_back(group);
    }
    b.Category("ExtensionControl", groups, Describe("Extension Control", "The extension block.", "Expert"));
    root.push_back("ExtensionControl");
}

// Adds the lock, the selected features and the streamable mark to a description. The lock is the
// name of a node, and a non-zero value of that node makes the feature read-only; an empty name
// means no lock. Each of the three fields is overwritten, so values set on the description
// beforehand do not survive.
Meta With(Meta m, const std::string& locked, const std::vector<std::string>& selected = {}, bool streamable = false)
{
    m.isLocked = locked;
    m.selected = selected;
    m.streamable = streamable;
    return m;
}

}  // namespace

// The frame the camera sends at its current settings, before the frame id and time.
static FrameSettings SettingsOf(const SimDevice& d)
{
    const CameraState& c = d.camera;
    FrameSettings s;
    s.width = c.width;
    s.height = c.height;
    s.offsetX = c.offsetX;
    s.offsetY = c.offsetY;
    s.reverseX = c.reverseX;
    s.reverseY = c.reverseY;
    // The stored code is resolved for this sensor, so an unknown code yields a Mono8 frame.
    s.format = FormatOf(d, c.pixelFormat);
    s.sensor = d.sensor;
    // GigE cameras send multi-byte values most significant byte first. The chunk registers
    // described in DescribeCamera make the same choice, and the two have to agree for a host to
    // read the chunks.
    s.bigEndian = d.IsGev();
    s.chunkOnly = (d.variants & SIM_VARIANT_CHUNK_ONLY) != 0;
    // The chunk-only variant carries these three chunks even when the host has not turned on chunk
    // mode.
    if (s.chunkOnly)
        s.chunks = {kChunkIdWidth, kChunkIdHeight, kChunkIdPixelFormat};
    s.chunkMode = c.chunkModeActive || s.chunkOnly;
    if (c.chunkModeActive) {
        // Adds what the host enabled. The search for an existing id matters for the chunk-only
        // variant, whose list already holds Width, Height and PixelFormat; enabling Width there
        // would otherwise send it twice.
        for (const auto& ch : kChunks) {
            auto it = c.chunkEnable.find(ch.value);
            const bool enabled = ch.value != 0 && it != c.chunkEnable.end() && it->second;
            if (enabled && std::find(s.chunks.begin(), s.chunks.end(), ch.id) == s.chunks.end())
                s.chunks.push_back(ch.id);
        }
    }
    s.lineFirst = d.lineFirst;
    s.lineCount = d.lineCount;
    // Scene model: brightness follows exposure time and gain, colour casts the colour gains.
    const bool colour = d.sensor != SIM_SENSOR_MONO;
    // Looks a gain up without creating it: the camera is const here, and a selector that was not
    // touched counts as 0 dB.
    auto gain = [&c](int64_t selector) {
        auto it = c.gain.find(selector);
        return it == c.gain.end() ? 0.0 : it->second;
    };
    // The three overall gains add up in dB, which multiplies their factors.
    const double common = gain(0) + gain(1) + gain(2);
    // Channel 0, 1 and 2 are red, green and blue. Their analog gains have selectors 3 to 5 and
    // their digital gains 6 to 8, so blue uses 3 + 2 = 5 and 6 + 2 = 8. The GainSelector entries
    // must keep this numbering.
    for (int ch = 0; ch < 3; ++ch) {
        const double db = common + (colour ? gain(3 + ch) + gain(6 + ch) : 0.0);
        // The factor is 1 at 10000 us, 0 dB and neutral light. With 20000 us and 6 dB it is 2 *
        // 10^(6/20), about 3.99. A monochrome sensor takes neither cast nor channel gains, so its
        // three factors are equal.
        s.gain[ch] =
            d.illumination * (colour ? d.cast[ch] : 1.0) * (c.exposureTime / 10000.0) * std::pow(10.0, db / 20.0);
    }
    return s;
}

// Lays out the frame the current settings would give, using the same SettingsOf as StartFrame. The
// size announced to the host thus follows from the same width, format and chunks as the frame
// itself.
int64_t PayloadSizeOf(const SimDevice& d)
{
    return static_cast<int64_t>(LayoutOf(SettingsOf(d)).payloadBytes);
}

namespace {
// Sends nothing, and reports nothing, when the host has not switched this event on or there is no
// link to it. The lookup avoids creating an entry for an event nobody configured.
void SendEvent(SimDevice& d, int64_t eventId, const uint8_t* data, size_t size, uint16_t blockId)
{
    auto it = d.camera.eventNotification.find(eventId);
    if (it == d.camera.eventNotification.end() || it->second == 0 || !d.link)
        return;
    d.link->PushRemote(static_cast<uint16_t>(eventId), data, size, blockId);
}

// These ids serve as the EventSelector values, as the keys of the notification map and as the id
// sent to the host. They fit the 16 bits SendEvent passes on.
constexpr int64_t kEventAcquisitionStart = 0x9000, kEventAcquisitionEnd = 0x9001, kEventExposureEnd = 0x9002;
}  // namespace

// Prepares the next frame, or returns false when none is due, in which case neither the job nor
// the camera has been changed. On true the job holds a copy of the settings, so later changes by
// the host affect the following frames and not this one.
bool StartFrame(SimDevice& d, uint64_t frameId, FrameJob* job)
{
    CameraState& c = d.camera;
    if (d.removed || !d.connected || !c.acquiring)
        return false;
    auto trigger = c.triggers.find(0);  // FrameStart
    if (trigger != c.triggers.end() && trigger->second.mode != 0) {
        // Only software triggers reach a simulated camera; its lines stay quiet.
        if (trigger->second.source != 0 || trigger->second.softwarePending == 0)
            return false;
        // One software trigger pays for one frame. Several triggers sent quickly are counted and
        // served one after another.
        trigger->second.softwarePending -= 1;
    }
    job->settings = SettingsOf(d);
    // The request for incomplete frames is a countdown: a value of 3 marks this frame and the two
    // after it, then frames are whole again.
    job->incomplete = d.incompleteFrames > 0;
    job->incompleteLines = d.incompleteLines;
    if (job->incomplete)
        d.incompleteFrames -= 1;
    job->leaderStatus = d.leaderStatus;
    job->trailerStatus = d.trailerStatus;
    job->statusType = d.statusType;
    job->statusSize = d.statusSize;
    // Condenses the chunk arrangement into one number: two flag bits, then each chunk id mixed in
    // by a multiplication with 31. The result depends on the order of the ids as well as on which
    // are present. The image size plays no part, and overflow wraps as unsigned arithmetic does.
    uint64_t layout = (job->settings.chunkOnly ? 2u : 0u) | (job->settings.chunkMode ? 1u : 0u);
    for (uint32_t id : job->settings.chunks)
        layout = layout * 31 + id;
    job->layoutId = layout;
    // A frame cannot follow faster than its exposure. At 10000 us a rate of 50 Hz gives 20000 us
    // between frames, while 200 Hz would ask for 5000 us and stays at 10000.
    double period = c.exposureTime;
    if (c.frameRateEnable && c.frameRate > 0)
        period = std::max(period, 1e6 / c.frameRate);
    job->periodUs = d.unthrottled ? 0.0 : period;

    uint8_t id[8];
    // Writes the frame id byte by byte in the device's order: on a GigE camera the lowest byte
    // goes to the last place, otherwise to the first. The EventExposureEndFrameID register is
    // declared with the same order.
    for (int i = 0; i < 8; ++i)
        id[d.IsGev() ? 7 - i : i] = static_cast<uint8_t>(frameId >> (8 * i));
    // Comes before the check for the last frame, so the final ExposureEnd precedes AcquisitionEnd.
    // The block id is the low 16 bits of the frame id and wraps after 65535.
    SendEvent(d, kEventExposureEnd, id, sizeof id, static_cast<uint16_t>(frameId));
    c.framesSinceStart += 1;
    const bool limited = c.acquisitionMode == 0 || c.acquisitionMode == 1;
    // One frame for SingleFrame, the configured count for MultiFrame. In Continuous mode the
    // number is computed but not looked at.
    const uint64_t limit = c.acquisitionMode == 0 ? 1 : static_cast<uint64_t>(c.acquisitionFrameCount);
    // The return value is still true, because the frame that reaches the limit has to be
    // delivered; the next call finds the camera stopped.
    if (limited && c.framesSinceStart >= limit) {
        // The camera ends a SingleFrame or MultiFrame acquisition by itself.
        c.acquiring = false;
        SendEvent(d, kEventAcquisitionEnd, nullptr, 0, 0);
    }
    return true;
}

// Builds the whole feature description. Values are not copied into it: the closures point into the
// device and its camera state and run later, when the host reads or writes. The device must
// therefore stay at its address for as long as the node map is used. Variants, sensor and
// transport are looked at once here, so a change to them shows in the next description built.
void DescribeCamera(SimDevice& d, NodeMapBuilder& b)
{
    SimDevice* dev = &d;
    CameraState* c = &d.camera;
    const bool colour = d.sensor != SIM_SENSOR_MONO;
    const bool gev = d.IsGev();
    const bool fileAccess = (d.variants & SIM_VARIANT_NO_FILE_ACCESS) == 0;
    const bool modes = (d.variants & SIM_VARIANT_NO_BINNING_DECIMATION) == 0;
    const bool ownBrightness = (d.variants & SIM_VARIANT_BRIGHTNESS_AUTO_TARGET) != 0;
    const bool continuousOnly = (d.variants & SIM_VARIANT_CONTINUOUS_ONLY) != 0;
    const bool frameRate = (d.variants & SIM_VARIANT_NO_FRAME_RATE) == 0;
    RegisterMap& regs = b.Registers();
    b.SetStreamable((d.variants & SIM_VARIANT_NO_STREAMABLE) == 0);

    // Makes the "still running" query of a command. A command acts at once; a configured delay
    // postpones only the moment at which it reports itself done. Without a recorded time the
    // command is done immediately.
    auto pending = [c](const std::string& name) {
        return [c, name] {
            auto it = c->commandDone.find(name);
            return it != c->commandDone.end() && Clock::now() < it->second;
        };
    };
    // Called first in each command, so the count also covers executions the camera ignores. The
    // end time is set only for a delay above zero.
    auto started = [dev, c](const std::string& name) {
        dev->commandCount[name] += 1;
        auto it = dev->commandDelayMs.find(name);
        if (it != dev->commandDelayMs.end() && it->second > 0)
            c->commandDone[name] = Clock::now() + std::chrono::milliseconds(it->second);
    };
    // Makes a setter that stores the value as it comes. The closure refers to the field itself, so
    // it may be used only on members that outlive the description. Range and step are not checked
    // here; they are given to the builder with the feature's limits.
    auto rw = [](int64_t& field) {
        return [&field](int64_t v) -> GC_ERROR {
            field = v;
            return GC_ERR_SUCCESS;
        };
    };
    // The matching getter, which reads the field afresh on each call.
    auto get = [](const int64_t& field) { return [&field] { return field; }; };

    // Hidden helpers referenced by limits, locks and availability, and what changes them.
    const std::vector<std::string> scaleX = {"BinningHorizontal", "DecimationHorizontal"};
    const std::vector<std::string> scaleY = {"BinningVertical", "DecimationVertical"};
    // Takes the list by value, so the shared lists of scaling features stay as they are.
    auto with = [](std::vector<std::string> list, std::initializer_list<const char*> more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    // A host caches feature values, so a node has to name what else changes it or the host goes on
    // showing an old value. Width and offset limit each other: moving OffsetX changes the largest
    // Width, and the other way round.
    b.InvalidatedBy("WidthLimit", with(scaleX, {"OffsetX"}));
    b.InvalidatedBy("HeightLimit", with(scaleY, {"OffsetY"}));
    b.InvalidatedBy("OffsetXLimit", with(scaleX, {"Width"}));
    b.InvalidatedBy("OffsetYLimit", with(scaleY, {"Height"}));
    b.InvalidatedBy("ExposureTimeLocked", {"ExposureAuto"});
    // The selector belongs here because it decides which automatic mode holds the lock; see
    // GainLocked below.
    b.InvalidatedBy("GainLocked", {"GainSelector", "GainAuto", "BalanceWhiteAuto"});
    // Skipped without frame rate control, as the feature named here does not exist then.
    if (frameRate)
        b.InvalidatedBy("FrameRateLocked", {"AcquisitionFrameRateEnable"});
    b.InvalidatedBy("TriggerLine1Available", {"TriggerSelector"});
    b.InvalidatedBy("GainMaxFloat", {"GainSelector"});
    // Scaling rescales the image size and offsets to keep the field of view.
    for (const char* n : {"WidthMax", "Width", "OffsetX"})
        b.InvalidatedBy(n, scaleX);
    for (const char* n : {"HeightMax", "Height", "OffsetY"})
        b.InvalidatedBy(n, scaleY);
    // Lists what changes the size of a payload: both scalings, image size, pixel format and
    // chunks. The offsets are absent because moving the area does not change its size.
    b.InvalidatedBy("PayloadSize",
                    with(with(scaleX, {"Width", "Height", "PixelFormat", "ChunkModeActive", "ChunkEnable"}),
                         {"BinningVertical", "DecimationVertical"}));
    // Largest width at the current offset, on a valid step. With 2448 columns and an offset of 16
    // it is 2432; binned by 4 at offset 0, the 612 columns allow 608.
    b.Hidden("WidthLimit", [c] { return Floor(EffectiveWidth(*c) - c->offsetX, kWidthInc, kWidthMin); });
    b.Hidden("HeightLimit", [c] { return Floor(EffectiveHeight(*c) - c->offsetY, kHeightInc, kHeightMin); });
    // The offset may use up what the width leaves. At full width this is 0, so a host has to
    // shrink the image before it can move it.
    b.Hidden("OffsetXLimit", [c] { return EffectiveWidth(*c) - c->width; });
    b.Hidden("OffsetYLimit", [c] { return EffectiveHeight(*c) - c->height; });
    // A Once ends when its time is up, read or not, and the lock it holds ends with it.
    auto exposureOnce = std::make_shared<OnceTimer>();
    // Held by shared pointers because each timer has two users that outlive this function: the
    // lock node here and the automatic feature further down.
    auto gainOnce = std::make_shared<OnceTimer>();
    auto whiteBalanceOnce = std::make_shared<OnceTimer>();
    // Reading has a side effect: the first read after the time is up sets the field from 1 (Once)
    // to 0 (Off). Both the feature and its lock go through this, so they agree whichever is read
    // first. Continuous, value 2, is left alone.
    auto settled = [](int64_t& field, const OnceTimer& timer) {
        if (field == 1 && Clock::now() >= timer.until)
            field = 0;
        return field;
    };
    // Locked for Once as well as Continuous, since either means the camera controls the exposure.
    b.Hidden("ExposureTimeLocked",
             [c, exposureOnce, settled] { return settled(c->exposureAuto, *exposureOnce) != 0 ? 1 : 0; });
    // Selectors 0 to 2 are overall gains and are held by GainAuto; the colour channels from 3 up
    // are held by BalanceWhiteAuto. Gain can thus be locked for one selector and writable for
    // another.
    b.Hidden("GainLocked", [c, gainOnce, whiteBalanceOnce, settled] {
        const bool total = c->gainSelector <= 2;
        return (total && settled(c->gainAuto, *gainOnce) != 0) ||
                       (!total && settled(c->balanceWhiteAuto, *whiteBalanceOnce) != 0)
                   ? 1
                   : 0;
    });
    // The rate is writable only while its control is enabled, hence the reversed value.
    b.Hidden("FrameRateLocked", [c] { return c->frameRateEnable ? 0 : 1; });
    // Used as the availability of the Line1 entry in TriggerSource: 1 while the frame start
    // trigger is selected.
    b.Hidden("TriggerLine1Available", [c] { return c->triggerSelector == 0 ? 1 : 0; });

    // Top-level categories in display order. Optional blocks append their own name once they have
    // added their nodes, so the list does not name a category that is absent.
    std::vector<std::string> root = {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl"};

    // --- Device control -------------------------------------------------------
    const uint32_t kStr = 64;
    b.String(
        "DeviceVendorName", 0, kStr, Access::RO, [dev] { return dev->remoteVendor; }, nullptr,
        Describe("Vendor Name", "Name of the manufacturer of the device."));
    b.String(
        "DeviceModelName", 0, kStr, Access::RO, [dev] { return dev->model; }, nullptr,
        Describe("Model Name", "Model of the device."));
    b.String(
        "DeviceManufacturerInfo", 0, kStr, Access::RO, [] { return std::string("Simulated camera"); }, nullptr,
        Describe("Manufacturer Info", "Additional information from the vendor about the device.", "Expert"));
    b.String(
        "DeviceVersion", 0, kStr, Access::RO, [] { return std::string("1.0"); }, nullptr,
        Describe("Device Version", "Version of the device."));
    b.String(
        "DeviceFirmwareVersion", 0, kStr, Access::RO, [dev] { return dev->version; }, nullptr,
        Describe("Firmware Version", "Version of the firmware in the device."));
    b.String(
        "DeviceSerialNumber", 0, kStr, Access::RO, [dev] { return dev->serial; }, nullptr,
        Describe("Serial Number", "Serial number of the device."));
    {
        Meta m = Describe("User ID", "User-programmable device identifier.");
        m.streamable = true;
        // Sixteen bytes, the same length as the user name register at 0x00E8 that is added for
        // GigE cameras.
        b.String(
            "DeviceUserID", 0, 16, Access::RW, [dev] { return dev->userName; },
            [dev](const std::string& v) -> GC_ERROR {
                dev->userName = v;
                dev->camera.userId = v;
                return GC_ERR_SUCCESS;
            },
            m);
    }
    b.Enumeration(
        "DeviceTLType", 0, Access::RO, [gev] { return gev ? 0 : 1; }, nullptr,
        {{"GigEVision", 0, "GigE Vision", "", ""}, {"USB3Vision", 1, "USB3 Vision", "", ""}},
        Describe("Transport Layer Type", "Transport layer type of the device."));
    b.Integer(
        "DeviceSFNCVersionMajor", 0, Access::RO, [] { return 2; }, nullptr, IntLimits{0, 255, 1},
        Describe("SFNC Version Major", "Major version of the feature naming convention.", "Guru"));
    b.Integer(
        "DeviceSFNCVersionMinor", 0, Access::RO, [] { return 5; }, nullptr, IntLimits{0, 255, 1},
        Describe("SFNC Version Minor", "Minor version of the feature naming convention.", "Guru"));
    {
        // The limits are wider than the values produced, and the value has no setter.
        FloatLimits l;
        l.min = -40;
        l.max = 125;
        l.unit = "C";
        l.precision = 1;
        l.notation = "Fixed";
        Meta m = Describe("Device Temperature", "Temperature of the sensor board; polled.", "Expert");
        m.pollingTime = 1000;
        b.Float(
            "DeviceTemperature", 0, Access::RO,
            [c] {
                // Swings half a degree around the set temperature, one full swing in about 63
                // seconds, so a polling host sees the value move without anyone writing it.
                const double t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
                return c->temperature + 0.5 * std::sin(t / 10.0);
            },
            nullptr, l, m);
    }
    b.Command(
        "DeviceReset", 0,
        [dev, started]() -> GC_ERROR {
            // Counted and timed before the reset itself, like the other commands.
            started("DeviceReset");
            dev->epoch += 1;
            // No host holds the device after a restart; the control register at 0x0A00 then reads
            // 0.
            dev->openAccess = 0;
            dev->ResetCamera();
            if (dev->link)
                dev->link->Restarted();
            // The largest value is a marker and not a duration. It has to be tested before the
            // addition, which would otherwise hide the device for about 50 days instead of for
            // good.
            if (dev->reappearDelayMs == UINT32_MAX)
                dev->hiddenForever = true;
            else
                dev->hiddenUntil = Clock::now() + std::chrono::milliseconds(dev->reappearDelayMs);
            return GC_ERR_SUCCESS;
        },
        pending("DeviceReset"), Describe("Device Reset", "Resets the device; it reappears after its restart.", "Guru"));
    b.Category("DeviceControl",
               {"DeviceVendorName", "DeviceModelName", "DeviceManufacturerInfo", "DeviceVersion",
                "DeviceFirmwareVersion", "DeviceSerialNumber", "DeviceUserID", "DeviceTLType", "DeviceSFNCVersionMajor",
                "DeviceSFNCVersionMinor", "DeviceTemperature", "DeviceReset"},
               Describe("Device Control", "Information about the device and its general control."));

    // --- Image format ---------------------------------------------------------
    b.Integer("SensorWidth", 0, Access::RO, get(c->sensorWidth), nullptr, IntLimits{1, 1 << 16, 1, "", "", "px"},
              Describe("Sensor Width", "Effective width of the sensor in pixels.", "Expert"));
    b.Integer("SensorHeight", 0, Access::RO, get(c->sensorHeight), nullptr, IntLimits{1, 1 << 16, 1, "", "", "px"},
              Describe("Sensor Height", "Effective height of the sensor in pixels.", "Expert"));
    // Follows binning and decimation, unlike SensorWidth, which stays at the full sensor.
    b.Integer(
        "WidthMax", 0, Access::RO, [c] { return EffectiveWidth(*c); }, nullptr, IntLimits{1, 1 << 16, 1, "", "", "px"},
        Describe("Width Max", "Largest width of the image after binning and decimation.", "Expert"));
    b.Integer(
        "HeightMax", 0, Access::RO, [c] { return EffectiveHeight(*c); }, nullptr,
        IntLimits{1, 1 << 16, 1, "", "", "px"},
        Describe("Height Max", "Largest height of the image after binning and decimation.", "Expert"));
    {
        // The maximum given as 0 is not the real one; it comes from the node WidthLimit, which
        // depends on offset and scaling. TLParamsLocked keeps the host from changing the size
        // while buffers of the old size are in use.
        IntLimits w{kWidthMin, 0, kWidthInc, "", "WidthLimit", "px"};
        b.Integer("Width", 0, Access::RW, get(c->width), rw(c->width), w,
                  With(Describe("Width", "Width of the image provided by the device (in pixels)."), "TLParamsLocked",
                       {}, true));
        IntLimits h{kHeightMin, 0, kHeightInc, "", "HeightLimit", "px"};
        b.Integer("Height", 0, Access::RW, get(c->height), rw(c->height), h,
                  With(Describe("Height", "Height of the image provided by the device (in pixels)."), "TLParamsLocked",
                       {}, true));
        // The offsets carry no lock, since moving the area leaves the payload size alone and can
        // be done during streaming.
        IntLimits ox{0, 0, kOffsetXInc, "", "OffsetXLimit", "px"};
        b.Integer("OffsetX", 0, Access::RW, get(c->offsetX), rw(c->offsetX), ox,
                  With(Describe("Offset X", "Horizontal offset from the origin to the region of interest (in pixels)."),
                       "", {}, true));
        IntLimits oy{0, 0, kOffsetYInc, "", "OffsetYLimit", "px"};
        b.Integer("OffsetY", 0, Access::RW, get(c->offsetY), rw(c->offsetY), oy,
                  With(Describe("Offset Y", "Vertical offset from the origin to the region of interest (in pixels)."),
                       "", {}, true));
    }
    b.Category("AOI", {"Width", "Height", "OffsetX", "OffsetY"},
               Describe("AOI", "Area of interest: size and position of the image on the sensor."));
    {
        std::vector<EnumEntry> entries;
        // The entry values are the format codes themselves. The code is what ends up in the camera
        // state, and FormatOf turns it back into a format.
        for (const auto& f : FormatsOf(d))
            entries.push_back({f.name, f.code, f.displayName, "", ""});
        b.Enumeration(
            "PixelFormat", 0, Access::RW, get(c->pixelFormat), rw(c->pixelFormat), entries,
            With(Describe("Pixel Format", "Format of the pixels provided by the device."), "TLParamsLocked", {}, true));
    }
    // Binning and decimation rescale the area; a factor that would leave less than the
    // smallest image is refused rather than producing limits below the minimum.
    auto scaling = [c](bool horizontal, bool binningFactor) {
        // One setter maker for four features: the two flags choose the axis and whether the
        // binning or the decimation factor is set. They are captured by value, and the field is
        // picked again on each call.
        return [c, horizontal, binningFactor](int64_t v) -> GC_ERROR {
            int64_t& field = horizontal ? (binningFactor ? c->binningH : c->decimationH)
                                        : (binningFactor ? c->binningV : c->decimationV);
            // The other factor on the same axis, which counts toward the total reduction.
            const int64_t other = horizontal ? (binningFactor ? c->decimationH : c->binningH)
                                             : (binningFactor ? c->decimationV : c->binningV);
            const int64_t sensor = horizontal ? c->sensorWidth : c->sensorHeight;
            // Checked before anything is changed, so a refusal leaves the camera as it was. On a
            // sensor 640 wide, binning 4 gives 160; with decimation 4 that would be 40, below 64,
            // and is refused, while decimation 2 gives 80 and is accepted. The factor divides, so
            // it must not be 0; the features' limits start at 1.
            if (sensor / v / other < (horizontal ? kWidthMin : kHeightMin))
                return GC_ERR_INVALID_VALUE;
            // The old factor has to be kept and the new one stored before Rescale, which computes
            // the new limits from the camera state and the new size from the ratio of the two.
            const int64_t old = field;
            field = v;
            if (horizontal)
                Rescale(*c, old, v, 1, 1);
            else
                Rescale(*c, 1, 1, old, v);
            return GC_ERR_SUCCESS;
        };
    };
    std::vector<std::string> format = {"SensorWidth", "SensorHeight", "WidthMax",          "HeightMax",
                                       "AOI",         "PixelFormat",  "BinningHorizontal", "BinningVertical"};
    // The plain binning factors exist in each variant. The modes and the decimation below are what
    // a variant can leave out; their factors in the camera state still enter the effective size.
    b.Integer("BinningHorizontal", 0, Access::RW, get(c->binningH), scaling(true, true), IntLimits{1, 4, 1},
              With(Describe("Binning Horizontal", "Number of horizontal pixels to combine together."), "TLParamsLocked",
                   {}, true));
    b.Integer("BinningVertical", 0, Access::RW, get(c->binningV), scaling(false, true), IntLimits{1, 4, 1},
              With(Describe("Binning Vertical", "Number of vertical pixels to combine together."), "TLParamsLocked", {},
                   true));
    if (modes) {
        const std::vector<EnumEntry> binModes = {{"Sum", 0, "Sum", "", ""}, {"Average", 1, "Average", "", ""}};
        b.Enumeration("BinningHorizontalMode", 0, Access::RW, get(c->binningHMode), rw(c->binningHMode), binModes,
                      With(Describe("Binning Horizontal Mode", "How horizontal pixels are combined.", "Expert"),
                           "TLParamsLocked", {}, true));
        b.Enumeration("BinningVerticalMode", 0, Access::RW, get(c->binningVMode), rw(c->binningVMode), binModes,
                      With(Describe("Binning Vertical Mode", "How vertical pixels are combined.", "Expert"),
                           "TLParamsLocked", {}, true));
        b.Integer("DecimationHorizontal", 0, Access::RW, get(c->decimationH), scaling(true, false), IntLimits{1, 4, 1},
                  With(Describe("Decimation Horizontal", "Horizontal sub-sampling of the image.", "Expert"),
                       "TLParamsLocked", {}, true));
        b.Integer("DecimationVertical", 0, Access::RW, get(c->decimationV), scaling(false, false), IntLimits{1, 4, 1},
                  With(Describe("Decimation Vertical", "Vertical sub-sampling of the image.", "Expert"),
                       "TLParamsLocked", {}, true));
        const std::vector<EnumEntry> decModes = {{"Discard", 0, "Discard", "", ""}, {"Average", 1, "Average", "", ""}};
        b.Enumeration("DecimationHorizontalMode", 0, Access::RW, get(c->decimationHMode), rw(c->decimationHMode),
                      decModes,
                      With(Describe("Decimation Horizontal Mode", "How horizontal sub-sampling is done.", "Expert"),
                           "TLParamsLocked", {}, true));
        b.Enumeration("DecimationVerticalMode", 0, Access::RW, get(c->decimationVMode), rw(c->decimationVMode),
                      decModes,
                      With(Describe("Decimation Vertical Mode", "How vertical sub-sampling is done.", "Expert"),
                           "TLParamsLocked", {}, true));
        // Appended under the same condition that created them, so that the category does not refer
        // to features this variant lacks.
        for (const char* n : {"BinningHorizontalMode", "BinningVerticalMode", "DecimationHorizontal",
                              "DecimationVertical", "DecimationHorizontalMode", "DecimationVerticalMode"})
            format.push_back(n);
    }
    // The boolean counterpart of rw, with the same demand on the lifetime of the field.
    auto flag = [](bool& field) {
        return [&field](bool v) -> GC_ERROR {
            field = v;
            return GC_ERR_SUCCESS;
        };
    };
    // Not locked during streaming: a flip keeps the size and layout of the frame.
    b.Boolean(
        "ReverseX", 0, Access::RW, [c] { return c->reverseX; }, flag(c->reverseX),
        With(Describe("Reverse X", "Flips the image horizontally."), "", {}, true));
    b.Boolean(
        "ReverseY", 0, Access::RW, [c] { return c->reverseY; }, flag(c->reverseY),
        With(Describe("Reverse Y", "Flips the image vertically."), "", {}, true));
    format.push_back("ReverseX");
    format.push_back("ReverseY");
    b.Category("ImageFormatControl", format,
               Describe("Image Format Control", "Size, position and format of the image."));

    // --- Acquisition ----------------------------------------------------------
    {
        std::vector<EnumEntry> acqModes = {{"Continuous", 2, "Continuous", "Frames until stopped.", ""}};
        // Both are inserted at the front, the later one ahead of the earlier, so the list reads
        // SingleFrame, MultiFrame, Continuous. The values 0, 1 and 2 are those StartFrame tests.
        if (!continuousOnly) {
            acqModes.insert(acqModes.begin(), {"MultiFrame", 1, "Multi Frame", "AcquisitionFrameCount frames.", ""});
            acqModes.insert(acqModes.begin(), {"SingleFrame", 0, "Single Frame", "One frame.", ""});
        }
        // The stored mode may be one this variant does not offer. Left at 0, the feature would
        // have no matching entry and StartFrame would end the acquisition after one frame.
        if (continuousOnly)
            c->acquisitionMode = 2;
        b.Enumeration(
            "AcquisitionMode", 0, Access::RW, get(c->acquisitionMode), rw(c->acquisitionMode), acqModes,
            With(Describe("Acquisition Mode", "Acquisition mode of the device."), "TLParamsLocked", {}, true));
    }
    b.Command(
        "AcquisitionStart", 0,
        [dev, c, started]() -> GC_ERROR {
            started("AcquisitionStart");
            c->acquiring = true;
            // A new run counts from zero, and triggers left over from an earlier run are dropped.
            // Without this, an old trigger would release a frame right after the start.
            c->framesSinceStart = 0;
            for (auto& [selector, trigger] : c->triggers)
                trigger.softwarePending = 0;
            SendEvent(*dev, kEventAcquisitionStart, nullptr, 0, 0);
            return GC_ERR_SUCCESS;
        },
        pending("AcquisitionStart"), Describe("Acquisition Start", "Starts the acquisition of the device."));
    b.Command(
        "AcquisitionStop", 0,
        [dev, c, started]() -> GC_ERROR {
            started("AcquisitionStop");
            // The event goes out only when an acquisition was running. One that ended by itself
            // after its last frame has already sent AcquisitionEnd from StartFrame, and a Stop
            // afterwards does not send it again.
            if (c->acquiring)
                SendEvent(*dev, kEventAcquisitionEnd, nullptr, 0, 0);
            c->acquiring = false;
            return GC_ERR_SUCCESS;
        },
        pending("AcquisitionStop"), Describe("Acquisition Stop", "Stops the acquisition at the end of the frame."));
    // Has the same effect on the camera state as AcquisitionStop, but is counted and delayed under
    // its own name.
    b.Command(
        "AcquisitionAbort", 0,
        [dev, c, started]() -> GC_ERROR {
            started("AcquisitionAbort");
            if (c->acquiring)
                SendEvent(*dev, kEventAcquisitionEnd, nullptr, 0, 0);
            c->acquiring = false;
            return GC_ERR_SUCCESS;
        },
        pending("AcquisitionAbort"), Describe("Acquisition Abort", "Aborts the acquisition at once.", "Expert"));
    // Used by StartFrame as the limit in MultiFrame mode.
    b.Integer("AcquisitionFrameCount", 0, Access::RW, get(c->acquisitionFrameCount), rw(c->acquisitionFrameCount),
              IntLimits{1, 65535, 1},
              With(Describe("Acquisition Frame Count", "Number of frames to acquire in MultiFrame mode."),
                   "TLParamsLocked", {}, true));
    if (frameRate) {
        b.Boolean(
            "AcquisitionFrameRateEnable", 0, Access::RW, [c] { return c->frameRateEnable; }, flag(c->frameRateEnable),
            With(Describe("Acquisition Frame Rate Enable", "Enables the frame rate control."), "", {}, true));
        {
            // From 1 to 200 Hz, that is 1000000 down to 5000 us per frame. A longer exposure still
            // wins in StartFrame.
            FloatLimits l;
            l.min = 1.0;
            l.max = 200.0;
            l.inc = 0.01;
            l.unit = "Hz";
            l.notation = "Fixed";
            l.precision = 2;
            b.Float(
                "AcquisitionFrameRate", 0, Access::RW, [c] { return c->frameRate; },
                [c](double v) -> GC_ERROR {
                    c->frameRate = v;
                    return GC_ERR_SUCCESS;
                },
                l,
                With(Describe("Acquisition Frame Rate", "Frame rate of the acquisition in Hz."), "FrameRateLocked", {},
                     true));
        }
    }
    {
        // From 10 us to 10 s. The logarithmic representation is a hint for a slider, because a
        // linear one would be hard to use over six decades.
        FloatLimits l;
        l.min = 10.0;
        l.max = 10000000.0;
        l.inc = 1.0;
        l.unit = "us";
        l.representation = "Logarithmic";
        l.notation = "Fixed";
        l.precision = 0;
        b.Float(
            "ExposureTime", 0, Access::RW, [c] { return c->exposureTime; },
            [c](double v) -> GC_ERROR {
                c->exposureTime = v;
                return GC_ERR_SUCCESS;
            },
            l, With(Describe("Exposure Time", "Exposure time in microseconds."), "ExposureTimeLocked", {}, true));
    }
    // The values are fixed by their use elsewhere: 0 releases the locks, and 1 is the one that
    // runs out by itself.
    auto autoEntries = std::vector<EnumEntry>{
        {"Off", 0, "Off", "", ""}, {"Once", 1, "Once", "", ""}, {"Continuous", 2, "Continuous", "", ""}};
    // Once falls back to Off after a short while; the timers live with the closures.
    auto autoMode = [settled](int64_t& field, std::shared_ptr<OnceTimer> timer) {
        // Returns getter and setter together so that both use the same field and the same timer.
        // The getter goes through settled, so a host that polls the mode sees it fall back to Off.
        return std::make_pair(std::function<int64_t()>([&field, timer, settled] { return settled(field, *timer); }),
                              std::function<GC_ERROR(int64_t)>([&field, timer](int64_t v) -> GC_ERROR {
                                  field = v;
                                  // Writing Once again while it runs starts the time anew. Off and
                                  // Continuous leave the timer alone, as it counts only while the
                                  // field is 1.
                                  if (v == 1)
                                      timer->until = Clock::now() +
                                                     std::chrono::milliseconds(static_cast<int64_t>(kOnceDurationMs));
                                  return GC_ERR_SUCCESS;
                              }));
    };
    {
        // Must be the same timer that ExposureTimeLocked uses; with a separate one, the lock and
        // the mode would end at different times.
        auto m = autoMode(c->exposureAuto, exposureOnce);
        b.Enumeration("ExposureAuto", 0, Access::RW, m.first, m.second, autoEntries,
                      With(Describe("Exposure Auto", "Automatic exposure mode."), "", {}, true));
    }
    std::vector<std::string> acquisition = {
        "AcquisitionMode",      "AcquisitionStart",      "AcquisitionStop",
        "AcquisitionAbort",     "AcquisitionFrameCount", "AcquisitionFrameRateEnable",
        "AcquisitionFrameRate", "ExposureTime",          "ExposureAuto",
        "TriggerSelector",      "TriggerMode",           "TriggerSource",
        "TriggerActivation",    "TriggerOverlap",        "TriggerDelay",
        "TriggerSoftware"};
    // Removes by prefix, which takes out both AcquisitionFrameRateEnable and AcquisitionFrameRate.
    // AcquisitionFrameCount differs before the prefix ends and stays.
    if (!frameRate) {
        acquisition.erase(std::remove_if(acquisition.begin(), acquisition.end(),
                                         [](const std::string& n) { return n.rfind("AcquisitionFrameRate", 0) == 0; }),
                          acquisition.end());
    }
    {
        // Looks the trigger up on each call, so the features below follow the selector. The map
        // creates an entry with its defaults at the first access. StartFrame looks at the entry
        // with key 0, FrameStart.
        auto trig = [c]() -> TriggerState& { return c->triggers[c->triggerSelector]; };
        // The selected list tells a host which features change their meaning with the selector and
        // have to be read again.
        b.Enumeration("TriggerSelector", 0, Access::RW, get(c->triggerSelector), rw(c->triggerSelector),
                      {{"FrameStart", 0, "Frame Start", "", ""}, {"AcquisitionStart", 1, "Acquisition Start", "", ""}},
                      With(Describe("Trigger Selector", "Selects the trigger to configure."), "",
                           {"TriggerMode", "TriggerSource", "TriggerActivation", "TriggerOverlap", "TriggerDelay",
                            "TriggerSoftware"}));
        b.Enumeration(
            "TriggerMode", 0, Access::RW, [trig] { return trig().mode; },
            [trig](int64_t v) -> GC_ERROR {
                trig().mode = v;
                return GC_ERR_SUCCESS;
            },
            {{"Off", 0, "Off", "", ""}, {"On", 1, "On", "", ""}},
            With(Describe("Trigger Mode", "Whether the selected trigger is active."), "", {}, true));
        // StartFrame releases frames for source 0 only. With a line selected and the trigger on,
        // the camera stays armed and delivers nothing.
        b.Enumeration(
            "TriggerSource", 0, Access::RW, [trig] { return trig().source; },
            [trig](int64_t v) -> GC_ERROR {
                trig().source = v;
                return GC_ERR_SUCCESS;
            },
            {{"Software", 0, "Software", "", ""},
             {"Line0", 1, "Line 0", "", ""},
             {"Line1", 2, "Line 1", "Only the frame start trigger is wired to line 1.", "TriggerLine1Available"}},
            With(Describe("Trigger Source", "Source of the selected trigger."), "", {}, true));
        // Activation, overlap and delay are stored for each trigger and read back, but they do not
        // affect when StartFrame releases a frame.
        b.Enumeration(
            "TriggerActivation", 0, Access::RW, [trig] { return trig().activation; },
            [trig](int64_t v) -> GC_ERROR {
                trig().activation = v;
                return GC_ERR_SUCCESS;
            },
            {{"RisingEdge", 0, "Rising Edge", "", ""}, {"FallingEdge", 1, "Falling Edge", "", ""}},
            With(Describe("Trigger Activation", "Activation of the selected trigger."), "", {}, true));
        b.Enumeration(
            "TriggerOverlap", 0, Access::RW, [trig] { return trig().overlap; },
            [trig](int64_t v) -> GC_ERROR {
                trig().overlap = v;
                return GC_ERR_SUCCESS;
            },
            {{"Off", 0, "Off", "", ""}, {"ReadOut", 1, "Read Out", "", ""}},
            With(Describe("Trigger Overlap", "Whether a trigger may come during the read-out.", "Expert"), "", {},
                 true));
        FloatLimits l;
        l.min = 0.0;
        l.max = 1000000.0;
        l.inc = 1.0;
        l.unit = "us";
        l.precision = 0;
        l.notation = "Fixed";
        b.Float(
            "TriggerDelay", 0, Access::RW, [trig] { return trig().delay; },
            [trig](double v) -> GC_ERROR {
                trig().delay = v;
                return GC_ERR_SUCCESS;
            },
            l,
            With(Describe("Trigger Delay", "Delay between the trigger and its effect, in microseconds.", "Expert"), "",
                 {}, true));
        b.Command(
            "TriggerSoftware", 0,
            [c, trig, started]() -> GC_ERROR {
                started("TriggerSoftware");
                // Counts each execution for the selected trigger, whereas the pending number below
                // grows only during an acquisition and is used up frame by frame.
                trig().softwareCount += 1;
                // A camera that does not acquire ignores the trigger.
                if (c->acquiring)
                    trig().softwarePending += 1;
                return GC_ERR_SUCCESS;
            },
            pending("TriggerSoftware"), Describe("Trigger Software", "Generates a software trigger."));
    }
    b.Category("AcquisitionControl", acquisition,
               Describe("Acquisition Control", "Acquisition, exposure and triggers."));

    // --- Analog control -------------------------------------------------------
    {
        // The numbers are also the keys of the gain map that SettingsOf reads, where 0 to 2 act on
        // the whole image.
        std::vector<EnumEntry> gains = {{"All", 0, "All", "", ""},
                                        {"AnalogAll", 1, "Analog All", "", ""},
                                        {"DigitalAll", 2, "Digital All", "", ""}};
        // A monochrome camera has the three overall gains only, so BalanceWhiteAuto, which it
        // lacks as well, cannot hold its Gain locked.
        if (colour) {
            gains.push_back({"AnalogRed", 3, "Analog Red", "", ""});
            gains.push_back({"AnalogGreen", 4, "Analog Green", "", ""});
            gains.push_back({"AnalogBlue", 5, "Analog Blue", "", ""});
            gains.push_back({"DigitalRed", 6, "Digital Red", "", ""});
            gains.push_back({"DigitalGreen", 7, "Digital Green", "", ""});
            gains.push_back({"DigitalBlue", 8, "Digital Blue", "", ""});
        }
        b.Enumeration("GainSelector", 0, Access::RW, get(c->gainSelector), rw(c->gainSelector), gains,
                      With(Describe("Gain Selector", "Selects which gain is controlled by Gain."), "", {"Gain"}));
        // Gains by selector: total gains up to 24 dB, colour gains up to 12 dB.
        b.HiddenFloat("GainMaxFloat", [c] { return c->gainSelector <= 1 ? 24.0 : 12.0; });
        FloatLimits l;
        l.min = 0.0;
        l.pMax = "GainMaxFloat";
        l.inc = 0.01;
        // The variant leaves the unit empty; the calculation in SettingsOf treats the value as dB
        // either way.
        l.unit = (d.variants & SIM_VARIANT_GAIN_WITHOUT_UNIT) != 0 ? "" : "dB";
        l.notation = "Fixed";
        l.precision = 2;
        b.Float(
            "Gain", 0, Access::RW, [c] { return c->gain[c->gainSelector]; },
            [c](double v) -> GC_ERROR {
                // The same bounds as the node GainMaxFloat, repeated because the maximum depends
                // on the selector at the time of writing. Selectors 0 and 1 allow 24, those from 2
                // up allow 12, and the two places must be changed together.
                const double max = c->gainSelector <= 1 ? 24.0 : 12.0;
                if (v < 0.0 || v > max)
                    return GC_ERR_INVALID_VALUE;
                c->gain[c->gainSelector] = v;
                return GC_ERR_SUCCESS;
            },
            l, With(Describe("Gain", "Gain of the selected channel in dB."), "GainLocked", {}, true));
        // Shares its timer with GainLocked, so Gain becomes writable again at the moment GainAuto
        // reads Off.
        auto m = autoMode(c->gainAuto, gainOnce);
        b.Enumeration("GainAuto", 0, Access::RW, m.first, m.second, autoEntries,
                      With(Describe("Gain Auto", "Automatic gain mode."), "", {}, true));
    }
    std::vector<std::string> analog = {"GainSelector", "Gain", "GainAuto", "BlackLevelSelector", "BlackLevel"};
    {
        std::vector<EnumEntry> levels = {{"All", 0, "All", "", ""}};
        if (colour) {
            levels.push_back({"Red", 1, "Red", "", ""});
            levels.push_back({"Green", 2, "Green", "", ""});
            levels.push_back({"Blue", 3, "Blue", "", ""});
        }
        b.Enumeration("BlackLevelSelector", 0, Access::RW, get(c->blackLevelSelector), rw(c->blackLevelSelector),
                      levels,
                      With(Describe("Black Level Selector", "Selects which black level is controlled by BlackLevel."),
                           "", {"BlackLevel"}));
        FloatLimits l;
        l.min = 0.0;
        l.max = 255.0;
        l.inc = 0.25;
        l.notation = "Fixed";
        l.precision = 2;
        // One level for each selector entry, created as 0 by the map when it is first read.
        b.Float(
            "BlackLevel", 0, Access::RW, [c] { return c->blackLevel[c->blackLevelSelector]; },
            [c](double v) -> GC_ERROR {
                c->blackLevel[c->blackLevelSelector] = v;
                return GC_ERR_SUCCESS;
            },
            l, With(Describe("Black Level", "Black level of the selected channel."), "", {}, true));
    }
    if (colour) {
        // Bound to the timer GainLocked uses for the colour channels, so while white balance runs,
        // the channel gains are locked and the overall gains stay free.
        auto m = autoMode(c->balanceWhiteAuto, whiteBalanceOnce);
        b.Enumeration("BalanceWhiteAuto", 0, Access::RW, m.first, m.second, autoEntries,
                      With(Describe("Balance White Auto", "Automatic white balance mode."), "", {}, true));
        analog.push_back("BalanceWhiteAuto");
    }
    // Only cameras with this variant have brightness targets of their own; the others do not list
    // the features at all.
    if (ownBrightness) {
        b.Integer("BrightnessAutoTarget", 0, Access::RW, get(c->brightnessAutoTarget), rw(c->brightnessAutoTarget),
                  IntLimits{0, 255, 1},
                  With(Describe("Brightness Auto Target", "Brightness the automatic modes aim at."), "", {}, true));
        b.Integer("BrightnessAutoTargetTolerance", 0, Access::RW, get(c->brightnessAutoTolerance),
                  rw(c->brightnessAutoTolerance), IntLimits{1, 32, 1},
                  With(Describe("Brightness Auto Target Tolerance", "Tolerated distance from the target.", "Expert"),
                       "", {}, true));
        FloatLimits l;
        l.min = 0.0;
        l.max = 100.0;
        l.inc = 0.1;
        l.unit = "%";
        l.notation = "Fixed";
        l.precision = 1;
        b.Float(
            "BrightnessAutoPercentile", 0, Access::RW, [c] { return c->brightnessAutoPercentile; },
            [c](double v) -> GC_ERROR {
                c->brightnessAutoPercentile = v;
                return GC_ERR_SUCCESS;
            },
            l,
            With(Describe("Brightness Auto Percentile", "Percentile of the brightness that is measured.", "Expert"), "",
                 {}, true));
        for (const char* n : {"BrightnessAutoTarget", "BrightnessAutoTargetTolerance", "BrightnessAutoPercentile"})
            analog.push_back(n);
    }
    b.Category("AnalogControl", analog, Describe("Analog Control", "Gain, black level and white balance."));

    // --- File access ----------------------------------------------------------
    if (fileAccess) {
        // The selector value is the index into the file list. The entries below are made from the
        // same list, so each value a host can choose has a file behind it.
        auto file = [c]() -> SimFile& { return c->files[static_cast<size_t>(c->fileSelector)]; };
        std::vector<EnumEntry> files;
        for (size_t i = 0; i < c->files.size(); ++i)
            files.push_back({c->files[i].name, static_cast<int64_t>(i), c->files[i].displayName, "", ""});
        b.Enumeration("FileSelector", 0, Access::RW, get(c->fileSelector), rw(c->fileSelector), files,
                      With(Describe("File Selector", "Selects the file on the device.", "Guru"), "",
                           {"FileOperationSelector", "FileOpenMode", "FileAccessOffset", "FileAccessLength",
                            "FileOperationExecute", "FileOperationStatus", "FileOperationResult", "FileSize"}));
        // The numbers are the cases of the switch in FileOperationExecute.
        b.Enumeration(
            "FileOperationSelector", 0, Access::RW, get(c->fileOperationSelector), rw(c->fileOperationSelector),
            {{"Open", 0, "Open", "", ""},
             {"Close", 1, "Close", "", ""},
             {"Read", 2, "Read", "", ""},
             {"Write", 3, "Write", "", ""},
             {"Delete", 4, "Delete", "", ""}},
            With(Describe("File Operation Selector", "Selects the operation FileOperationExecute runs.", "Guru"), "",
                 {"FileAccessOffset", "FileAccessLength", "FileOperationExecute", "FileOperationStatus",
                  "FileOperationResult"}));
        b.Enumeration(
            "FileOpenMode", 0, Access::RW, get(c->fileOpenMode), rw(c->fileOpenMode),
            {{"Read", 0, "Read", "", ""}, {"Write", 1, "Write", "", ""}, {"ReadWrite", 2, "Read Write", "", ""}},
            Describe("File Open Mode", "Access mode in which the file is opened.", "Guru"));
        // The offset may go up to the capacity of the selected file and not just to its present
        // size; whether a transfer can start there is decided when it is executed.
        b.Hidden("FileAccessOffsetMax", [file] { return static_cast<int64_t>(file().capacity); });
        b.Integer(
            "FileAccessOffset", 0, Access::RW, get(c->fileAccessOffset), rw(c->fileAccessOffset),
            IntLimits{0, 0, 1, "", "FileAccessOffsetMax", "B"},
            Describe("File Access Offset", "Start of the file part that the next read or write accesses.", "Guru"));
        b.Hidden("FileAccessLengthMax", get(c->fileAccessLengthMax));
        b.Integer("FileAccessLength", 0, Access::RW, get(c->fileAccessLength), rw(c->fileAccessLength),
                  IntLimits{1, 0, 1, "", "FileAccessLengthMax", "B"},
                  Describe("File Access Length", "Number of bytes the next read or write transfers.", "Guru"));
        // Host and camera exchange file data through this buffer, always copied as a whole. To
        // write, the host fills it and then executes; to read, it executes first and then fetches
        // as many bytes as FileOperationResult says.
        b.Register(
            "FileAccessBuffer", 0, CameraState::kFileBufferSize, Access::RW,
            [c](uint8_t* out) { std::memcpy(out, c->fileAccessBuffer.data(), CameraState::kFileBufferSize); },
            [c](const uint8_t* in) -> GC_ERROR {
                std::memcpy(c->fileAccessBuffer.data(), in, CameraState::kFileBufferSize);
                return GC_ERR_SUCCESS;
            },
            Describe("File Access Buffer", "Data of the file transfer.", "Guru"));
        b.Command(
            "FileOperationExecute", 0,
            [c, file, started]() -> GC_ERROR {
                // The command itself reports success to the transport in each case. Whether the
                // operation worked is told by FileOperationStatus and FileOperationResult, which a
                // host has to read afterwards.
                started("FileOperationExecute");
                SimFile& f = file();
                bool ok = false;
                int64_t result = 0;
                switch (c->fileOperationSelector) {
                    case 0:  // Open
                        // A file that is already open cannot be opened a second time.
                        if (!f.open) {
                            f.open = true;
                            f.openMode = c->fileOpenMode;
                            // Write mode starts with an empty file, while ReadWrite (2) keeps the
                            // contents for changes in place.
                            if (f.openMode == 1)
                                f.data.clear();
                            ok = true;
                        }
                        break;
                    case 1:  // Close
                        // Closing succeeds only for an open file, but leaves it closed in either
                        // case.
                        ok = f.open;
                        f.open = false;
                        break;
                    case 2:  // Read
                        // Needs a file opened for reading. An offset equal to the size is allowed
                        // and succeeds with 0 bytes, which is how a host recognises the end of the
                        // file.
                        if (f.open && f.openMode != 1 && c->fileAccessOffset >= 0 &&
                            static_cast<size_t>(c->fileAccessOffset) <= f.data.size()) {
                            // The shortest of the requested length, the rest of the file and the
                            // buffer. Asking for 512 bytes at offset 900 of a 1000 byte file
                            // copies at most 100.
                            const size_t n = std::min<size_t>({static_cast<size_t>(c->fileAccessLength),
                                                               f.data.size() - static_cast<size_t>(c->fileAccessOffset),
                                                               CameraState::kFileBufferSize});
                            std::memcpy(c->fileAccessBuffer.data(), f.data.data() + c->fileAccessOffset, n);
                            result = static_cast<int64_t>(n);
                            ok = true;
                        }
                        break;
                    case 3:  // Write
                        // The offset may not lie beyond the end, so a write extends the file
                        // without leaving a gap. A negative offset turns into a huge unsigned
                        // number and fails the same test.
                        if (f.open && f.openMode != 0 && static_cast<size_t>(c->fileAccessOffset) <= f.data.size()) {
                            const size_t offset = static_cast<size_t>(c->fileAccessOffset);
                            // The capacity is compared before subtracting, because the unsigned
                            // difference would wrap to a huge number when the offset is past it. A
                            // full file gives 0 bytes and, unlike a read at the end, counts as a
                            // failure.
                            const size_t n = std::min<size_t>({static_cast<size_t>(c->fileAccessLength),
                                                               CameraState::kFileBufferSize,
                                                               f.capacity > offset ? f.capacity - offset : 0});
                            if (n > 0) {
                                // Grows the file only when the write reaches past its end;
                                // overwriting in the middle keeps what follows.
                                if (f.data.size() < offset + n)
                                    f.data.resize(offset + n);
                                std::memcpy(f.data.data() + offset, c->fileAccessBuffer.data(), n);
                                result = static_cast<int64_t>(n);
                                ok = true;
                            }
                        }
                        break;
                    case 4:  // Delete
                        // Deleting empties a closed file. The file stays in the list and can be
                        // opened again.
                        if (!f.open) {
                            f.data.clear();
                            ok = true;
                        }
                        break;
                    default:
                        break;
                }
                const bool transfer = c->fileOperationSelector == 2 || c->fileOperationSelector == 3;
                // Counts down over successful reads and writes. With a skip of 2, two transfers
                // pass and take it to 0; the third finds 0, fires, and the decrement to -1 disarms
                // it. Failed operations do not count, because ok is tested first.
                if (ok && transfer && c->fileFaultSkip >= 0 && c->fileFaultSkip-- == 0) {
                    // The data has been copied by now, so the fault changes what is reported and
                    // not what happened. A negative result becomes a failure with 0 bytes;
                    // otherwise success is reported with no more bytes than the given number.
                    if (c->fileFaultResult < 0) {
                        ok = false;
                        result = 0;
                    } else {
                        result = std::min(result, c->fileFaultResult);
                    }
                }
                c->fileOperationStatus = ok ? 0 : 1;
                c->fileOperationResult = result;
                return GC_ERR_SUCCESS;
            },
            pending("FileOperationExecute"),
            Describe("File Operation Execute", "Runs the selected file operation.", "Guru"));
        b.Enumeration("FileOperationStatus", 0, Access::RO, get(c->fileOperationStatus), nullptr,
                      {{"Success", 0, "Success", "", ""}, {"Failure", 1, "Failure", "", ""}},
                      Describe("File Operation Status", "Outcome of the last file operation.", "Guru"));
        b.Integer("FileOperationResult", 0, Access::RO, get(c->fileOperationResult), nullptr,
                  IntLimits{0, 1 << 30, 1, "", "", "B"},
                  Describe("File Operation Result", "Bytes transferred by the last read or write.", "Guru"));
        // The size is bounded by the same capacity that limits a write.
        b.Hidden("FileSizeMax", [file] { return static_cast<int64_t>(file().capacity); });
        b.Integer(
            "FileSize", 0, Access::RO, [file] { return static_cast<int64_t>(file().data.size()); }, nullptr,
            IntLimits{0, 0, 1, "", "FileSizeMax", "B"},
            Describe("File Size", "Size of the selected file in bytes.", "Guru"));
        b.Category(
            "FileAccessControl",
            {"FileSelector", "FileOperationSelector", "FileOpenMode", "FileAccessOffset", "FileAccessLength",
             "FileAccessBuffer", "FileOperationExecute", "FileOperationStatus", "FileOperationResult", "FileSize"},
            Describe("File Access Control", "Access to the files on the device.", "Guru"));
        // Appended only with the features present, so the variant without file access has no empty
        // category.
        root.push_back("FileAccessControl");
    }

    // --- Chunks and events ----------------------------------------------------
    {
        // Locked while streaming, because chunks change the payload size the buffers were made
        // for.
        b.Boolean(
            "ChunkModeActive", 0, Access::RW, [c] { return c->chunkModeActive; }, flag(c->chunkModeActive),
            With(Describe("Chunk Mode Active", "Adds chunk data to the payload.", "Expert"), "TLParamsLocked", {},
                 true));
        std::vector<EnumEntry> chunks;
        for (const auto& ch : kChunks)
            chunks.push_back({ch.name, ch.value, ch.name, "", ""});
        b.Enumeration(
            "ChunkSelector", 0, Access::RW, get(c->chunkSelector), rw(c->chunkSelector), chunks,
            With(Describe("Chunk Selector", "Selects the chunk ChunkEnable controls.", "Expert"), "", {"ChunkEnable"}));
        // The image entry always reads as enabled, and turning it off is refused. The other chunks
        // are off until enabled. The setting is kept even while chunk mode is inactive, but
        // SettingsOf applies it only once the mode is on.
        b.Boolean(
            "ChunkEnable", 0, Access::RW, [c] { return c->chunkSelector == 0 || c->chunkEnable[c->chunkSelector]; },
            [c](bool v) -> GC_ERROR {
                if (c->chunkSelector == 0)
                    return v ? GC_ERR_SUCCESS : GC_ERR_ACCESS_DENIED;  // the image is always sent
                c->chunkEnable[c->chunkSelector] = v;
                return GC_ERR_SUCCESS;
            },
            With(Describe("Chunk Enable", "Sends the selected chunk.", "Expert"), "TLParamsLocked", {}, true));
        // Chunk and event values are read from the buffer or event the host has attached to
        // the port with the matching ChunkID or EventID; they exist only while it has one.
        const std::string endian = gev ? "BigEndian" : "LittleEndian";
        // Writes the node that reads one value from the start of a port. It is marked as not
        // cachable because the data behind the port changes with each buffer or event, and a
        // cached value would belong to an earlier frame.
        auto dataReg = [&endian](const std::string& name, const std::string& port, int length) {
            return "<IntReg Name=\"" + name +
                   "Reg\">\n  <Visibility>Invisible</Visibility>\n  <Address>0</Address>\n"
                   "  <Length>" +
                   std::to_string(length) + "</Length>\n  <AccessMode>RO</AccessMode>\n  <pPort>" + port +
                   "</pPort>\n  <Cachable>NoCache</Cachable>\n  <Sign>Unsigned</Sign>\n  <Endianess>" + endian +
                   "</Endianess>\n</IntReg>\n";
        };
        // The id is written as eight hexadecimal digits without a prefix. The tag decides whether
        // the port is matched by chunk or by event.
        auto dataPort = [](const std::string& port, const char* idTag, uint32_t id) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08X", id);
            return "<Port Name=\"" + port + "\" NameSpace=\"Standard\">\n  <Visibility>Invisible</Visibility>\n  <" +
                   idTag + ">" + hex + "</" + idTag + ">\n</Port>\n";
        };
        std::string chunkXml;
        const struct {
            const char* name;
            const char* tip;
            uint32_t id;
            int length;
        } chunkValues[] = {{"ChunkWidth", "Width of the image in the chunk data.", kChunkIdWidth, 4},
                           {"ChunkHeight", "Height of the image in the chunk data.", kChunkIdHeight, 4},
                           {"ChunkPixelFormat", "Pixel format of the image in the chunk data.", kChunkIdPixelFormat, 4},
                           {"ChunkTimestamp", "Time stamp of the frame in the chunk data (ns).", kChunkIdTimestamp, 8},
                           {"ChunkFrameID", "Frame id in the chunk data.", kChunkIdFrameId, 8}};
        // Each value is a chain of three nodes joined by name: ChunkWidth refers to ChunkWidthReg,
        // which reads through ChunkWidthPort. The names are built from one base, so a rename has
        // to keep the endings.
        for (const auto& cv : chunkValues) {
            const std::string name = cv.name, port = name + "Port";
            chunkXml += dataPort(port, "ChunkID", cv.id);
            // The pixel format is shown as an enumeration over this camera's formats, so that a
            // host sees a name; the other values are plain integers.
            if (name == "ChunkPixelFormat") {
                chunkXml += "<Enumeration Name=\"ChunkPixelFormat\" NameSpace=\"Standard\">\n  <ToolTip>" +
                            std::string(cv.tip) + "</ToolTip>\n  <Visibility>Expert</Visibility>\n";
                for (const auto& f : FormatsOf(d))
                    chunkXml += std::string("  <EnumEntry Name=\"") + f.name +
                                "\" NameSpace=\"Standard\">\n    <Value>" + std::to_string(f.code) +
                                "</Value>\n  </EnumEntry>\n";
                chunkXml += "  <pValue>ChunkPixelFormatReg</pValue>\n</Enumeration>\n";
            } else {
                chunkXml += "<Integer Name=\"" + name + "\" NameSpace=\"Standard\">\n  <ToolTip>" + cv.tip +
                            "</ToolTip>\n  <Visibility>Expert</Visibility>\n  <pValue>" + name +
                            "Reg</pValue>\n</Integer>\n";
            }
            chunkXml += dataReg(name, port, cv.length);
        }
        b.Raw(chunkXml);
        b.Category("ChunkDataControl",
                   {"ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkWidth", "ChunkHeight", "ChunkPixelFormat",
                    "ChunkTimestamp", "ChunkFrameID"},
                   Describe("Chunk Data Control", "Chunk data sent with each image.", "Expert"));
        b.Enumeration("EventSelector", 0, Access::RW, get(c->eventSelector), rw(c->eventSelector),
                      {{"AcquisitionStart", kEventAcquisitionStart, "Acquisition Start", "", ""},
                       {"AcquisitionEnd", kEventAcquisitionEnd, "Acquisition End", "", ""},
                       {"ExposureEnd", kEventExposureEnd, "Exposure End", "", ""}},
                      With(Describe("Event Selector", "Selects the event EventNotification controls.", "Expert"), "",
                           {"EventNotification"}));
        // 0 is not an entry of the selector, so a camera state that has not chosen an event yet
        // starts at AcquisitionStart. A choice made earlier is kept.
        c->eventSelector = c->eventSelector == 0 ? kEventAcquisitionStart : c->eventSelector;
        // Off until switched on, separately for each event. SendEvent consults the same map before
        // it sends.
        b.Enumeration(
            "EventNotification", 0, Access::RW, [c] { return c->eventNotification[c->eventSelector]; },
            [c](int64_t v) -> GC_ERROR {
                c->eventNotification[c->eventSelector] = v;
                return GC_ERR_SUCCESS;
            },
            {{"Off", 0, "Off", "", ""}, {"On", 1, "On", "", ""}},
            With(Describe("Event Notification", "Sends the selected event to the host.", "Expert"), "", {}, true));
        std::string eventXml = dataPort("EventExposureEndPort", "EventID", kEventExposureEnd);
        eventXml +=
            "<Integer Name=\"EventExposureEndFrameID\" NameSpace=\"Standard\">\n"
            "  <ToolTip>Frame of the last ExposureEnd event.</ToolTip>\n  <Visibility>Expert</Visibility>\n"
            "  <pValue>EventExposureEndFrameIDReg</pValue>\n</Integer>\n";
        // Eight bytes, the length of the frame id StartFrame sends with the event.
        eventXml += dataReg("EventExposureEndFrameID", "EventExposureEndPort", 8);
        b.Raw(eventXml);
        b.Category("EventControl", {"EventSelector", "EventNotification", "EventExposureEndFrameID"},
                   Describe("Event Control", "Events the device sends.", "Expert"));
        root.push_back("ChunkDataControl");
        root.push_back("EventControl");
    }

    // --- Transport layer ------------------------------------------------------
    std::vector<std::string> transport = {"PayloadSize", "TLParamsLocked"};
    // Computed on each read from the settings of the moment, so there is no stored size that could
    // fall out of step.
    b.Integer(
        "PayloadSize", 0, Access::RO, [dev] { return PayloadSizeOf(*dev); }, nullptr,
        IntLimits{0, std::numeric_limits<int32_t>::max(), 1, "", "", "B"},
        Describe("Payload Size", "Bytes of one payload (image and chunk data).", "Expert"));
    {
        Meta m = Describe("TL Params Locked",
                          "Locks the parameters that must not change while the transport layer streams.", "Invisible");
        // Written by the host around streaming. The features that name it as their lock are
        // read-only while it is 1; nothing in this function sets it by itself.
        b.Integer("TLParamsLocked", 0, Access::RW, get(c->tlParamsLocked), rw(c->tlParamsLocked), IntLimits{0, 1, 1},
                  m);
    }
    // GigE cameras also answer at the fixed bootstrap addresses of the GigE Vision standard, which
    // a host can read before it has the description. Registers and features share the fields of
    // the GigE configuration, so both ways show the same state.
    if (gev) {
        GevConfig* g = &d.gev;
        // Adds a bare 4-byte register without a feature. Without a setter it is meant for reading
        // only.
        auto be32 = [&regs](uint64_t address, std::function<int64_t()> getter,
                            std::function<GC_ERROR(int64_t)> setter) {
            regs.AddInteger(address, 4, std::move(getter), std::move(setter));
        };
        // Setter for a 32-bit field; it keeps the low 32 bits. It serves addresses as well as the
        // timeout, port and delay registers.
        auto ip = [](uint32_t& field) {
            return [&field](int64_t v) -> GC_ERROR {
                field = static_cast<uint32_t>(v);
                return GC_ERR_SUCCESS;
            };
        };
        auto text = [&regs](uint64_t address, uint32_t length, std::function<std::string()> getter) {
            regs.AddString(address, length, std::move(getter));
        };
        be32(
            0x0000, [] { return 0x00020000; }, nullptr);
        be32(
            0x0004, [] { return static_cast<int64_t>(0x80000000u); }, nullptr);
        // The MAC address is split over two registers: the upper 16 bits here, the lower 32 at
        // 0x000C. Read together as eight bytes, they give the value of GevMACAddress.
        be32(
            0x0008, [g] { return static_cast<int64_t>((g->mac >> 32) & 0xFFFF); }, nullptr);
        be32(
            0x000C, [g] { return static_cast<int64_t>(g->mac & 0xFFFFFFFFu); }, nullptr);
        be32(
            0x0010, [g] { return g->capability; }, nullptr);
        be32(
            0x0014, [g] { return g->configuration; },
            [g](int64_t v) -> GC_ERROR {
                g->configuration = static_cast<uint32_t>(v) | 0x4;  // link-local is always on
                return GC_ERR_SUCCESS;
            });
        be32(
            0x0024, [g] { return g->ip; }, nullptr);
        be32(
            0x0034, [g] { return g->mask; }, nullptr);
        be32(
            0x0044, [g] { return g->gateway; }, nullptr);
        text(0x0048, 32, [dev] { return dev->remoteVendor; });
        text(0x0068, 32, [dev] { return dev->model; });
        text(0x0088, 32, [dev] { return dev->version; });
        text(0x00A8, 48, [] { return std::string("Simulated camera"); });
        text(0x00D8, 16, [dev] { return dev->serial; });
        regs.AddString(
            0x00E8, 16, [dev] { return dev->userName; },
            [dev](const std::string& v) -> GC_ERROR {
                dev->userName = v;
                return GC_ERR_SUCCESS;
            });
        // Tells the host where to fetch the description: file name, then address and length as
        // bare hexadecimal digits, which is why the first two characters of each number are cut
        // off. It is put together on each read, so it follows the description's current size.
        text(0x0200, 512, [dev] {
            return "Local:qvr_sim_" + dev->model + ".xml;" + Hex(dev->RemoteXmlAddress()).substr(2) + ";" +
                   Hex(dev->RemoteXml().size()).substr(2) + "?SchemaVersion=1.1.0";
        });
        text(0x0400, 512, [] { return std::string(); });
        be32(
            0x0600, [] { return 1; }, nullptr);
        be32(
            0x064C, [g] { return g->persistentIp; }, ip(g->persistentIp));
        be32(
            0x065C, [g] { return g->persistentMask; }, ip(g->persistentMask));
        be32(
            0x066C, [g] { return g->persistentGateway; }, ip(g->persistentGateway));
        be32(
            0x0670, [] { return 1000; }, nullptr);
        be32(
            0x0900, [] { return 1; }, nullptr);
        be32(
            0x0904, [dev] { return dev->HasStream() ? 1 : 0; }, nullptr);
        be32(
            0x0934, [] { return 0x00000007; }, nullptr);
        be32(
            0x0938, [g] { return g->heartbeatTimeout; }, ip(g->heartbeatTimeout));
        be32(
            0x093C, [] { return 0; }, nullptr);
        be32(
            0x0940, [] { return 1000000000; }, nullptr);
        // Reports how the device is held: 1 for exclusive access, 2 for control, 0 when neither
        // applies.
        be32(
            0x0A00,
            [dev] {
                return dev->openAccess == DEVICE_ACCESS_EXCLUSIVE ? 1
                       : dev->openAccess == DEVICE_ACCESS_CONTROL ? 2
                                                                  : 0;
            },
            nullptr);
        be32(
            0x0D00, [g] { return g->streamPort; }, ip(g->streamPort));
        be32(
            0x0D04, [g] { return g->packetSize; },
            [g](int64_t v) -> GC_ERROR {
                // Only the low 16 bits are the packet size; a host may have set flag bits above
                // them, which are not kept. Sizes from 576 to 9000 are accepted, and a refused one
                // leaves the old size in force.
                const uint32_t size = static_cast<uint32_t>(v) & 0xFFFF;
                if (size < 576 || size > 9000)
                    return GC_ERR_INVALID_VALUE;
                g->packetSize = size;
                return GC_ERR_SUCCESS;
            });
        be32(
            0x0D08, [g] { return g->streamDelay; }, ip(g->streamDelay));
        be32(
            0x0D18, [g] { return g->streamDestination; }, ip(g->streamDestination));

        // Makes getter and setter for one bit of the configuration register at 0x0014, leaving the
        // other bits alone. Bit 0x4, link-local addressing, cannot be cleared; the register's own
        // setter keeps it by setting the bit again.
        auto bit = [g](uint32_t mask) {
            return std::make_pair(std::function<bool()>([g, mask] { return (g->configuration & mask) != 0; }),
                                  std::function<GC_ERROR(bool)>([g, mask](bool on) -> GC_ERROR {
                                      if (mask == 0x4 && !on)
                                          return GC_ERR_ACCESS_DENIED;
                                      g->configuration = on ? (g->configuration | mask) : (g->configuration & ~mask);
                                      return GC_ERR_SUCCESS;
                                  }));
        };
        auto lla = bit(0x4), dhcp = bit(0x2), persistent = bit(0x1);
        // Read-only, so the setter half of the pair is not used here.
        b.Boolean("GevCurrentIPConfigurationLLA", 0, Access::RO, lla.first, nullptr,
                  Describe("Current IP Configuration LLA", "Link-local addressing; always on.", "Guru"));
        b.Boolean("GevCurrentIPConfigurationDHCP", 0, Access::RW, dhcp.first, dhcp.second,
                  Describe("Current IP Configuration DHCP", "The device asks a DHCP server for its address at start.",
                           "Guru"));
        b.Boolean("GevCurrentIPConfigurationPersistentIP", 0, Access::RW, persistent.first, persistent.second,
                  Describe("Current IP Configuration Persistent IP", "The device starts with its persistent address.",
                           "Guru"));
        IntLimits ipl{0, 0xFFFFFFFFll, 1, "", "", "", "IPV4Address"};
        // An address with no getter or setter means that the feature reads the bootstrap register
        // already added at that address. The address has to match the one above exactly.
        b.Integer("GevCurrentIPAddress", 0x0024, Access::RO, nullptr, nullptr, ipl,
                  Describe("Current IP Address", "IP address of the device.", "Expert"));
        b.Integer("GevCurrentSubnetMask", 0x0034, Access::RO, nullptr, nullptr, ipl,
                  Describe("Current Subnet Mask", "Subnet mask of the device.", "Expert"));
        b.Integer("GevCurrentDefaultGateway", 0x0044, Access::RO, nullptr, nullptr, ipl,
                  Describe("Current Default Gateway", "Default gateway of the device.", "Expert"));
        b.Integer("GevPersistentIPAddress", 0x064C, Access::RW, nullptr, nullptr, ipl,
                  Describe("Persistent IP Address", "IP address used at start when persistent IP is on.", "Guru"));
        b.Integer("GevPersistentSubnetMask", 0x065C, Access::RW, nullptr, nullptr, ipl,
                  Describe("Persistent Subnet Mask", "Subnet mask used at start when persistent IP is on.", "Guru"));
        b.Integer("GevPersistentDefaultGateway", 0x066C, Access::RW, nullptr, nullptr, ipl,
                  Describe("Persistent Default Gateway", "Gateway used at start when persistent IP is on.", "Guru"));
        // Eight bytes wide, so that one read covers both halves of the MAC address, and limited to
        // 48 bits.
        IntLimits macl{0, 0xFFFFFFFFFFFFll, 1, "", "", "", "MACAddress", 8};
        b.Integer("GevMACAddress", 0x0008, Access::RO, nullptr, nullptr, macl,
                  Describe("MAC Address", "MAC address of the network interface.", "Expert"));
        IntLimits hb{500, 60000, 1, "", "", "ms"};
        b.Integer("GevHeartbeatTimeout", 0x0938, Access::RW, nullptr, nullptr, hb,
                  Describe("Heartbeat Timeout", "Time the device waits for the controlling host.", "Guru"));
        // Sets the same field as the register at 0x0D04. Here the range and the step of 4 come
        // from the limits given with the feature.
        b.Integer(
            "GevSCPSPacketSize", 0, Access::RW, [g] { return g->packetSize; },
            [g](int64_t v) -> GC_ERROR {
                g->packetSize = static_cast<uint32_t>(v);
                return GC_ERR_SUCCESS;
            },
            IntLimits{576, 9000, 4, "", "", "B"}, Describe("Packet Size", "Size of the stream packets.", "Expert"));
        for (const char* n :
             {"GevCurrentIPConfigurationLLA", "GevCurrentIPConfigurationDHCP", "GevCurrentIPConfigurationPersistentIP",
              "GevCurrentIPAddress", "GevCurrentSubnetMask", "GevCurrentDefaultGateway", "GevPersistentIPAddress",
              "GevPersistentSubnetMask", "GevPersistentDefaultGateway", "GevMACAddress", "GevHeartbeatTimeout",
              "GevSCPSPacketSize"})
            transport.push_back(n);
    }
    b.Category("TransportLayerControl", transport,
               Describe("Transport Layer Control", "Payload and network settings.", "Expert"));
    root.push_back("TransportLayerControl");
    // With zero groups the block is left out completely, since it would otherwise add an empty
    // category.
    if ((d.variants & SIM_VARIANT_MANY_FEATURES) && d.extensionGroups > 0)
        DescribeExtensions(b, root, static_cast<int>(d.extensionGroups));
    if (d.variants & SIM_VARIANT_WIDE_INTEGERS)
        DescribeWideIntegers(b, root);
    // The additional nodes go in as they are given, without a check, before the top category that
    // may refer to them is written.
    if (!d.extraNodes.empty())
        b.Raw(d.extraNodes);
    // Comes after the optional blocks, so this feature is the last entry of the top category.
    if (!d.extraRootFeature.empty())
        root.push_back(d.extraRootFeature);
    const bool rootNamed = (d.variants & SIM_VARIANT_NO_ROOT_CATEGORY) == 0;
    // Written at the end because each block above may still have added to the list. The variant
    // changes only the node's name; the contents are the same.
    b.Category(rootNamed ? "Root" : "DeviceRoot", root, Describe("Root", "All features of the device."));
}

}  // namespace lysim
