/*
 * Checks the path of a frame from the engine through the image collector to the display signals,
 * and first the ordering list and the format helpers on their own. The camera tests open a
 * simulated camera, build the collector with MakeCollector, set formats and then Start and Stop
 * the stream. Results come back through the fixture's recorded images, Bayer pattern and messages,
 * and through the journal. Since the journal is shared by the whole process, tests empty it with
 * TakeAll just before the part whose lines they examine.
 */
#include <gtest/gtest.h>

#include "PipelineFixture.h"
#include "crumbix/log/Journal.h"

namespace acquisition_test {
namespace {

using liblumeyard::ImageCollector;
using liblumeyard::PendingTaskList;
using liblumeyard::TaskID;

TEST(PendingTaskList, FramesLeaveInAcquisitionOrderWhateverOrderTheyFinishIn)
{
    // The numbers in finishOrder and releasedAfterEach are frame indices from 0, while the case
    // names count from 1. hasResult is indexed by frame, not by step.
    struct Case {
        const char* name;
        std::vector<int> finishOrder;
        std::vector<bool> hasResult;
        std::vector<std::vector<int>> releasedAfterEach;
    };
    // In the first case frame 2 finishes first and is held, frame 0 then leaves alone, and frame 1
    // releases itself together with the waiting frame 2. In the third case frame 1 waits for frame
    // 0; when that one fails, frame 1 leaves without it.
    const std::vector<Case> cases = {
        {"3, 1, 2", {2, 0, 1}, {true, true, true}, {{}, {0}, {1, 2}}},
        {"in order", {0, 1, 2}, {true, true, true}, {{0}, {1}, {2}}},
        {"a failed frame gives up its place", {1, 0, 2}, {false, true, true}, {{}, {1}, {2}}},
        {"a failed frame in the middle", {0, 2, 1}, {true, false, true}, {{0}, {}, {2}}},
    };
    for (const auto& c : cases) {
        PendingTaskList list;
        std::vector<std::shared_ptr<TaskID>> ids;
        std::vector<std::shared_ptr<kestrel::ipl::Image>> results;
        for (int i = 0; i < 3; ++i) {
            ids.push_back(std::make_shared<TaskID>());
            results.push_back(std::make_shared<kestrel::ipl::Image>());
            list.add(ids.back());
        }
        for (std::size_t step = 0; step < c.finishOrder.size(); ++step) {
            const auto frame = static_cast<std::size_t>(c.finishOrder[step]);
            // A null result marks a failed frame: it must give up its place in the order without
            // appearing among the released images.
            const auto released = list.finish(ids[frame], c.hasResult[frame] ? results[frame] : nullptr);
            std::vector<int> got;
            for (const auto& image : released) {
                // Turns each released pointer back into its frame index. An image that was never
                // added would show up as 3, the size of results, and fail the comparison.
                got.push_back(static_cast<int>(std::find(results.begin(), results.end(), image) - results.begin()));
            }
            EXPECT_EQ(got, c.releasedAfterEach[step]) << c.name << " step " << step;
        }
        // Failed frames must be gone as well, or they would hold back later ones.
        EXPECT_EQ(list.size(), 0) << c.name;
        // A frame of an earlier start finds nothing.
        EXPECT_TRUE(list.finish(std::make_shared<TaskID>(), results[0]).empty()) << c.name;
    }
}

TEST(ImageCollectorFormats, PackedFormatsUnpackAndUnknownOnesGiveZero)
{
    struct Case {
        std::uint32_t input, probe;
    };
    // Packed inputs map to the unpacked format of the same channel layout and depth, already
    // unpacked ones map to themselves, and both zero and an unknown code give 0.
    for (const Case c : {Case{0x010A0046u, 0x01100003u},  // Mono10p -> Mono10
                         Case{0x010C0059u, 0x01100011u},  // BayerRG12p -> BayerRG12
                         Case{0x40000001u, 0x0110000Du},  // BayerRG10g40QVR -> BayerRG10
                         Case{0x0220001Du, 0x02300018u},  // RGB10p32 -> RGB10
                         Case{0x01080001u, 0x01080001u},  // Mono8
                         Case{0x02180014u, 0x02180014u},  // RGB8
                         Case{0u, 0u}, Case{0x12345678u, 0u}}) {
        EXPECT_EQ(ImageCollector::unpackedPixelFormat(c.input), c.probe) << std::hex << c.input;
    }
    // The code is padded to four lower-case hex digits: 26 is 0x1a and is shown as 0x001a.
    EXPECT_EQ(ImageCollector::formatStatusCode(26), "0x001a");
    EXPECT_EQ(ImageCollector::formatStatusCode(0xBEEF), "0xbeef");
}

// The Bayer pattern of the displayed image after mirroring and rotation, for every
// pattern and transformation on a sensor of even size.
TEST_F(PipelineTest, TransformationsMoveTheBayerPatternOfTheDisplay)
{
    Open(kColourCamera, 64, 64);
    MakeCollector();
    struct Transform {
        const char* name;
        bool leftRight, upDown;
        std::uint32_t angle;
    };
    // BayerRG has the rows RG and GB. Mirroring left to right gives GR and BG, hence BayerGR;
    // mirroring up and down gives GB and RG, hence BayerGB. Angles turn clockwise: at 90 the old
    // left column GR, read from the bottom, becomes the top row, hence BayerGR.
    const std::vector<Transform> transforms = {{"left-right", true, false, 0}, {"up-down", false, true, 0},
                                               {"both", true, true, 0},        {"90", false, false, 90},
                                               {"180", false, false, 180},     {"270", false, false, 270}};
    struct Row {
        const char* input;
        std::uint32_t code;
        std::vector<const char*> expected;  // in the order of the transforms
    };
    const std::vector<Row> rows = {
        {"BayerRG", 0x01080009u, {"BayerGR", "BayerGB", "BayerBG", "BayerGR", "BayerBG", "BayerGB"}},
        {"BayerGR", 0x01080008u, {"BayerRG", "BayerBG", "BayerGB", "BayerBG", "BayerGB", "BayerRG"}},
        {"BayerGB", 0x0108000Au, {"BayerBG", "BayerRG", "BayerGR", "BayerRG", "BayerGR", "BayerBG"}},
        {"BayerBG", 0x0108000Bu, {"BayerGB", "BayerGR", "BayerRG", "BayerGB", "BayerRG", "BayerGR"}},
    };
    for (const auto& row : rows) {
        for (std::size_t t = 0; t < transforms.size(); ++t) {
            // The collector is shared by all rounds, so the previous transformation is cleared
            // first. Otherwise the check that the untransformed pattern equals the input would see
            // the last round's result.
            collector->setMirrorLeftRight(false);
            collector->setMirrorUpDown(false);
            collector->setRotationAngle(0);
            collector->setInputPixelFormat(row.code);
            collector->setOutputPixelFormat(row.code);
            EXPECT_EQ(bayerPattern, row.input);
            collector->setMirrorLeftRight(transforms[t].leftRight);
            collector->setMirrorUpDown(transforms[t].upDown);
            collector->setRotationAngle(transforms[t].angle);
            EXPECT_EQ(bayerPattern, row.expected[t]) << row.input << " " << transforms[t].name;
            // Seven characters cover the pattern and leave out the bit depth, so BayerRG8 is
            // compared as BayerRG.
            EXPECT_EQ(kestrel::ipl::PixelFormatName(collector->displayPixelFormat()).substr(0, 7), row.expected[t])
                << row.input << " " << transforms[t].name;
        }
    }
}

TEST_F(PipelineTest, BadSettingsAreRefusedOrBounded)
{
    Open(kMonoCamera);
    MakeCollector();
    // A valid angle other than the initial state is set first, so that the later check can tell a
    // refused value from a reset one.
    collector->setRotationAngle(90);
    try {
        collector->setRotationAngle(45);
        ADD_FAILURE() << "45 was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid rotation angle 45");
    }
    EXPECT_EQ(collector->rotationAngle(), 90u);
    // Unlike a bad angle, a frame rate below 1 does not throw but is raised to 1.
    for (const int fps : {0, -5}) {
        collector->setDisplayFrameRate(fps);
        EXPECT_EQ(collector->displayFrameRate(), 1) << fps;
    }
}

// Frames come out in order; a format the converter cannot make loses those frames only,
// and the next ones come out again.
TEST_F(PipelineTest, FramesLeaveInOrderAndAFailedConversionHoldsNothingBack)
{
    Open(kMonoCamera, 256, 256);
    // Slow enough that 256 frames, a full turn of the pattern, cannot pass between two shown.
    SetFramePeriod(20000);
    MakeCollector();
    collector->setInputPixelFormat(kMono8Code);
    collector->setOutputPixelFormat(kMono8Code);
    collector->setDisplayFrameRate(100);
    Start();
    ASSERT_TRUE(ProcessUntil([&] { return images.size() >= 5; }));
    for (std::size_t i = 1; i < images.size(); ++i) {
        // Pixel (0, 0) shows the frame id modulo 256.
        const int step = (images[i]->Data()[0] - images[i - 1]->Data()[0] + 256) % 256;
        // The difference is taken modulo 256 so that a wrap counts as forward: from 254 to 1 is (1
        // - 254 + 256) % 256 = 3. A repeated frame gives 0, and a frame two places back gives 254,
        // which the upper bound rejects.
        EXPECT_GT(step, 0);
        EXPECT_LT(step, 128);
    }
    // Lines from the good frames are dropped here, so the failure found below must stem from the
    // changed output format.
    crumbix::log::Journal::Instance().TakeAll();
    collector->setOutputPixelFormat(0x7E000001u);
    images.clear();
    QTest::qWait(150);
    // Frames converted before the format change may still arrive after the clear. They are
    // counted, not forbidden, and recovery is shown by three images beyond that count.
    const auto lost = images.size();
    collector->setOutputPixelFormat(kMono8Code);
    ASSERT_TRUE(ProcessUntil([&] { return images.size() >= lost + 3; }));
    bool logged = false;
    for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
        logged = logged || entry.message.rfind("Couldn't acquire next image: ", 0) == 0;
    }
    EXPECT_TRUE(logged);
    Stop();
    // Conversions still under way at Stop() need time to finish. Only with none pending can the
    // engine be expected to have every buffer back.
    ASSERT_TRUE(ProcessUntil([&] { return collector->pendingFrames() == 0; }));
    EXPECT_EQ(engine->HandedOutBuffers(), 0u);
    const auto info = Messages().back().value("imageInfo").toObject();
    EXPECT_EQ(info.value("pixelFormat").toString(), "Mono8");
    EXPECT_EQ(info.value("width").toInt(), 256);
}

// Frames that reach a collector with no output format chosen fail, and say so once, not
// once a frame.
TEST_F(PipelineTest, WithoutAnOutputFormatFramesFailWithOneLine)
{
    Open(kMonoCamera);
    SetFramePeriod(2000);
    MakeCollector();
    collector->setInputPixelFormat(kMono8Code);
    // Only the output format is left unset; the input format is valid, so the failure has that
    // single cause.
    collector->setDisplayFrameRate(200);
    crumbix::log::Journal::Instance().TakeAll();
    Start();
    // At least five failures must happen before the journal is read, or a single line would prove
    // nothing.
    ASSERT_TRUE(ProcessUntil([&] { return collector->failedFrames() >= 5; }));
    Stop();
    EXPECT_TRUE(images.empty());
    std::vector<std::string> lines;
    for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
        lines.push_back(entry.message);
    }
    // The whole journal is compared, so a repeated line or any other message fails the test too.
    EXPECT_EQ(lines, std::vector<std::string>{"Couldn't acquire next image: no output pixel format is selected."});
}

TEST_F(PipelineTest, TransferStatusesOfTheProducerAreLogged)
{
    // An empty expected text means that no line about the leader may appear.
    struct Case {
        const char* name;
        int32_t dataType;
        uint16_t leader;
        std::string expected;
    };
    // Status 26 appears in the form that formatStatusCode gives it. The last case keeps the status
    // at 0 and changes only the data type, so the complaint is about the type alone.
    const std::vector<Case> cases = {
        {"status 0", 4, 0, ""},
        {"status 26", 4, 26, "with error code: 0x001a"},
        {"wrong type", 8, 0, "BUFFER_INFO_LEADER_STATUS has wrong datatype (8, expected: 4)."},
    };
    Open(kMonoCamera);
    SetFramePeriod(5000);
    MakeCollector();
    collector->setInputPixelFormat(kMono8Code);
    collector->setOutputPixelFormat(kMono8Code);
    for (const auto& c : cases) {
        ASSERT_EQ(Sim().Call<PSimCtl_SetTransferStatusFormat>("SimCtl_SetTransferStatusFormat", Serial().c_str(),
                                                              c.dataType, 2u),
                  0);
        ASSERT_EQ(
            Sim().Call<PSimCtl_SetTransferStatus>("SimCtl_SetTransferStatus", Serial().c_str(), c.leader, uint16_t{0}),
            0);
        crumbix::log::Journal::Instance().TakeAll();
        images.clear();
        Start();
        // Images must keep coming in all three cases: a bad status is logged but does not stop the
        // display.
        ASSERT_TRUE(ProcessUntil([&] { return images.size() >= 2; })) << c.name;
        Stop();
        std::string found;
        for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
            if (entry.message.find("LEADER") != std::string::npos ||
                entry.message.find("Leader") != std::string::npos) {
                // Later matches replace earlier ones, so the last line about the leader is the one
                // compared.
                found = entry.message;
            }
        }
        if (c.expected.empty()) {
            EXPECT_EQ(found, "") << c.name;
        } else {
            EXPECT_NE(found.find(c.expected), std::string::npos) << c.name << ": " << found;
        }
    }
}

// A size change of the camera, also while streaming, reaches the display information;
// once the collector is gone, size changes reach nothing.
TEST_F(PipelineTest, ACameraSizeChangeUpdatesTheImageInformation)
{
    Open(kMonoCamera);
    MakeCollector();
    collector->setInputPixelFormat(kMono8Code);
    collector->setOutputPixelFormat(kMono8Code);
    collector->setRotationAngle(90);
    SetInteger("Width", 128);
    // The size and the message that announces it come from the collector's thread one after the other.
    const auto announcedHeight = [&] {
        // Before the first message the height counts as 0, which keeps the wait below going.
        const auto messages = Messages();
        return messages.empty() ? 0 : messages.back().value("imageInfo").toObject().value("height").toInt();
    };
    // At 90 degrees the sides swap, so a camera image of 128 by 64 is displayed as 64 by 128.
    // WaitUntil does not turn the Qt event loop, so the update has to get through without it.
    ASSERT_TRUE(WaitUntil([&] { return collector->displayHeight() == 128 && announcedHeight() == 128; }));
    EXPECT_EQ(collector->displayWidth(), 64);
    collector.reset();
    // These writes would reach a destroyed object if the collector had left a node callback
    // registered.
    SetInteger("Width", 96);
    SetInteger("Height", 96);
}

}  // namespace
}  // namespace acquisition_test
