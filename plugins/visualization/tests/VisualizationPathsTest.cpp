/*
 * Checks the drawing without a camera. The first tests call the static conversions and inspect the
 * resulting paths and pens; the later ones build a whole plug-in, pass messages straight to its
 * data slot and look at what the docks show. Helpers build the JSON in the shape the conversions
 * read and take geometry back out of the paths. Since widgets are created, an application object
 * must exist before the tests run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsPathItem>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "VisualizationDockWidgets.h"
#include "VisualizationPlugin.h"
#include "VisualizationView.h"
#include "crumbix/log/Journal.h"
#include "kestrel_ipl/kestrel_ipl.h"

namespace {

constexpr int kMono8 = static_cast<int>(KESTREL_IPL_PIXEL_FORMAT_MONO8);
constexpr int kRGB8 = static_cast<int>(KESTREL_IPL_PIXEL_FORMAT_RGB8);

// Builds the object that both conversions read: the format code and one object per channel. The
// key is "bins" for a histogram and "values" for a line profile; under another key the conversion
// would find an empty channel.
QJsonObject channelData(int pixelFormat, const char* key, const QList<QVector<double>>& channels)
{
    QJsonArray array;
    for (const QVector<double>& channel : channels) {
        QJsonArray values;
        for (double v : channel) {
            values.append(v);
        }
        array.append(QJsonObject{{key, values}});
    }
    return QJsonObject{{"pixelFormat", pixelFormat}, {"channelData", array}};
}

// Rises evenly from 0 to top, so the last value is the largest: ramp(4, 30) gives 0, 10, 20, 30.
// The count must be at least 2, because count - 1 is the divisor.
QVector<double> ramp(int count, double top)
{
    QVector<double> values(count);
    for (int i = 0; i < count; ++i) {
        values[i] = top * i / (count - 1);
    }
    return values;
}

bool allFinite(const QPainterPath& path)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        if (!std::isfinite(path.elementAt(i).x) || !std::isfinite(path.elementAt(i).y)) {
            return false;
        }
    }
    return true;
}

// The top of the step of value k, which spans x from k to k + 1.
double heightOfStep(const QPainterPath& path, int k)
{
    // Upwards is negative y, so the top is the smallest y. Both edges are included, and the
    // neighbouring steps have points on them too: for k = 10 the points at x = 10 and x = 11 also
    // carry the heights of values 9 and 11. The result is the step's own height only if its
    // neighbours are no higher.
    double top = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).x >= k && path.elementAt(i).x <= k + 1) {
            top = std::min(top, path.elementAt(i).y);
        }
    }
    return top;
}

void deliver(VisualizationData* data, const QJsonObject& json)
{
    // The slot is private, so it is invoked by name through the meta-object. Data source and docks
    // live in the calling thread, which makes the calls direct: the docks have drawn by the time
    // this returns.
    QMetaObject::invokeMethod(data, "onDataChanged", Q_ARG(QJsonObject, json));
}

// The single item comes first, then the three channel items, so true followed by three times false
// means that one channel is shown.
QVector<bool> visible(VisualizationView* view)
{
    QVector<bool> shown{view->singleItem()->isVisible()};
    for (QGraphicsPathItem* item : view->channelItems()) {
        shown << item->isVisible();
    }
    return shown;
}

}  // namespace

// Each case lists the bounds and colours expected per channel. The RGB8 ramps peak at 30, 60 and
// 90 yet share the same bounds, since each is scaled to its own largest bin. The width is the
// number of bins.
TEST(VisualizationPathsTest, ChannelsBecomeStepOutlinesScaledToTheirMaximum)
{
    struct Case {
        const char* name;
        QJsonObject histogram;
        QList<QRectF> bounds;  // per channel; an empty rectangle for an empty path
        QList<QColor> colours;
    };
    const QColor grey(192, 192, 192);
    const QVector<double> mono = ramp(256, 5000);
    const std::vector<Case> cases = {
        {"Mono8, 256 bins", channelData(kMono8, "bins", {mono}), {QRectF(0, -1000, 256, 1000)}, {grey}},
        {"all bins 0", channelData(kMono8, "bins", {QVector<double>(256, 0)}), {QRectF()}, {grey}},
        {"no bins", channelData(kMono8, "bins", {{}}), {QRectF()}, {grey}},
        {"RGB8",
         channelData(kRGB8, "bins", {ramp(4, 30), ramp(4, 60), ramp(4, 90)}),
         {QRectF(0, -1000, 4, 1000), QRectF(0, -1000, 4, 1000), QRectF(0, -1000, 4, 1000)},
         {Qt::red, Qt::green, Qt::blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<VisualizationData::PathItem> items = VisualizationData::histogramFrom(c.histogram);
        ASSERT_EQ(items.size(), c.bounds.size());
        for (int i = 0; i < items.size(); ++i) {
            // A null rectangle in the table stands for an empty path: bins that are all 0 give no
            // outline at all, not a flat one.
            EXPECT_EQ(items[i].path.isEmpty(), c.bounds[i].isNull());
            if (!c.bounds[i].isNull()) {
                EXPECT_EQ(items[i].path.boundingRect(), c.bounds[i]);
            }
            EXPECT_EQ(items[i].pen.color(), c.colours[i]);
            // Without a cosmetic pen the fitted views would stretch the line's width along with
            // the path.
            EXPECT_TRUE(items[i].pen.isCosmetic());
        }
    }
}

// The scale comes from the format's largest value, 255 for Mono8, and not from the data. So 255 is
// drawn at -1000 and 127.5 at -500. The zeros around both peaks let heightOfStep read each one
// alone.
TEST(VisualizationPathsTest, ProfileOfA1920PixelLineReachesFullScaleAtTheMaximum)
{
    QVector<double> values(1920, 0);
    values[10] = 255;
    values[20] = 127.5;
    const auto profile = VisualizationData::lineProfileFrom(channelData(kMono8, "values", {values}));
    ASSERT_EQ(profile.items.size(), 1);
    EXPECT_EQ(profile.valueCount, 1920);
    const QPainterPath& path = profile.items.first().path;
    EXPECT_EQ(heightOfStep(path, 10), -1000);
    EXPECT_EQ(heightOfStep(path, 20), -500);
    EXPECT_EQ(path.boundingRect(), QRectF(0, -1000, 1920, 1000));
}

TEST(VisualizationPathsTest, AMaximumOfZeroNeverPutsInfinityIntoAPath)
{
    // Each of these makes the scale 0, so the values 0, 10 and 255 all end up on the baseline.
    for (double maximum : {0.0, -1.0, std::nan("")}) {
        const auto profile = VisualizationData::lineProfileFrom(channelData(kMono8, "values", {{0, 10, 255}}), maximum);
        ASSERT_EQ(profile.items.size(), 1);
        EXPECT_TRUE(allFinite(profile.items.first().path)) << maximum;
        EXPECT_EQ(profile.items.first().path.boundingRect().height(), 0) << "drawn flat";
    }
    // Here the maximum is accepted and the scale, 1000 / 1e-300 = 1e303, is finite. Only the
    // product with 1e308 overflows, and stepOutline replaces it with 0.
    const auto huge = VisualizationData::lineProfileFrom(channelData(kMono8, "values", {{1e308, 1e308}}), 1e-300);
    EXPECT_TRUE(allFinite(huge.items.first().path));
}

TEST(VisualizationPathsTest, PensFollowTheFormatName)
{
    // Channels count from 0, so 3 is the fourth, one past the red, green and blue entries.
    EXPECT_EQ(VisualizationData::channelPen(kRGB8, 3).color(), QColor(Qt::white));
    const int bgr8 = static_cast<int>(KESTREL_IPL_PIXEL_FORMAT_BGR8);
    EXPECT_EQ(VisualizationData::channelPen(bgr8, 0).color(), QColor(Qt::blue));
    EXPECT_EQ(VisualizationData::channelPen(bgr8, 2).color(), QColor(Qt::red));
    const int bayer = static_cast<int>(KESTREL_IPL_PIXEL_FORMAT_BAYER_RG8);
    EXPECT_EQ(VisualizationData::channelPen(bayer, 1).color(), QColor(192, 192, 192));
    // A name of no known family keeps the default pen.
    const auto unknown = VisualizationData::histogramFrom(channelData(0x7777, "bins", {{1, 2}, {3, 4}}));
    ASSERT_EQ(unknown.size(), 2);
    EXPECT_EQ(unknown[1].pen.color(), QColor(Qt::black));
}

// Shows the histogram and horizontal docks of a plug-in at fixed sizes; the vertical dock stays
// hidden. No camera is set, so the requests sent on showing go nowhere and data comes only from
// deliver(). The plug-in owns the docks, and the pointers here merely refer to them.
class VisualizationDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        histogram = plugin.histogramDock();
        histogram->resize(374, 214);
        histogram->show();
        horizontal = plugin.horizontalDock();
        horizontal->resize(400, 200);
        horizontal->show();
    }
    VisualizationPlugin plugin;
    HistogramDockWidget* histogram = nullptr;
    LineViewDockWidget* horizontal = nullptr;
};

// The histogram's 256 bins up to the largest one cover the viewport.
void expectHistogramFills(VisualizationView* view)
{
    // Maps the scene area of 256 full-height bins to viewport pixels and compares the edges, so it
    // suits only histograms of 256 bins. The tolerance of 3 is the margin of two pixels plus one
    // for rounding.
    const QRect port = view->viewport()->rect();
    const QRect shown = view->mapFromScene(QRectF(0, -1000, 256, 1000)).boundingRect();
    // The toolkit leaves a margin of two pixels around a fitted rectangle.
    EXPECT_LE(std::abs(shown.left() - port.left()), 3);
    EXPECT_LE(std::abs(shown.right() - port.right()), 3);
    EXPECT_LE(std::abs(shown.top() - port.top()), 3);
    EXPECT_LE(std::abs(shown.bottom() - port.bottom()), 3);
}

TEST_F(VisualizationDockTest, AMono8HistogramFillsTheView)
{
    deliver(plugin.data(), {{"histogramData", channelData(kMono8, "bins", {ramp(256, 5000)})}});
    VisualizationView* view = histogram->view();
    // One channel uses the single item and leaves the three channel items hidden.
    EXPECT_EQ(visible(view), (QVector<bool>{true, false, false, false}));
    expectHistogramFills(view);
}

// As when the dock is undocked or resized while the camera is stopped and no frame redraws it.
TEST_F(VisualizationDockTest, AResizedHistogramStillFillsTheView)
{
    deliver(plugin.data(), {{"histogramData", channelData(kMono8, "bins", {ramp(256, 5000)})}});
    histogram->resize(620, 340);
    // Runs the pending events, among them any resize still waiting. No data follows the resize, so
    // the fit has to come from the dock's resizeEvent.
    QCoreApplication::processEvents();
    expectHistogramFills(histogram->view());
}

TEST_F(VisualizationDockTest, ThreeChannelsShowThreeItemsAndFourShowNone)
{
    VisualizationView* view = histogram->view();
    deliver(plugin.data(), {{"histogramData", channelData(kRGB8, "bins", {ramp(8, 1), ramp(8, 2), ramp(8, 3)})}});
    EXPECT_EQ(visible(view), (QVector<bool>{false, true, true, true}));
    EXPECT_EQ(view->channelItems().at(0)->pen().color(), QColor(Qt::red));
    EXPECT_EQ(view->channelItems().at(2)->pen().color(), QColor(Qt::blue));
    const int rgba8 = static_cast<int>(KESTREL_IPL_PIXEL_FORMAT_RGBA8);
    // Four channels match neither the single item nor the set of three, so the three items shown
    // just before have to disappear as well.
    deliver(plugin.data(),
            {{"histogramData", channelData(rgba8, "bins", {ramp(8, 1), ramp(8, 1), ramp(8, 1), ramp(8, 1)})}});
    EXPECT_EQ(visible(view), (QVector<bool>{false, false, false, false}));
}

// All values equal the maximum, so the outline reaches only -1000 while the scene extends to
// -1100. The scene rectangle follows the value count and the fixed height, not the drawing.
TEST_F(VisualizationDockTest, ALineProfileShowsExactlyItsSceneRectangle)
{
    deliver(plugin.data(), {{"horizontalLineData", channelData(kMono8, "values", {QVector<double>(1920, 255)})}});
    VisualizationView* view = horizontal->view();
    EXPECT_EQ(view->sceneRect(), QRectF(0, -1100, 1920, 1100));
    const QRect port = view->viewport()->rect();
    const QRect shown = view->mapFromScene(view->sceneRect()).boundingRect();
    // One pixel allows for rounding only: the line dock scales the view itself, without the margin
    // that the histogram's fit leaves.
    EXPECT_LE(std::abs(shown.left() - port.left()), 1);
    EXPECT_LE(std::abs(shown.right() - port.right()), 1);
    EXPECT_LE(std::abs(shown.top() - port.top()), 1);
    EXPECT_LE(std::abs(shown.bottom() - port.bottom()), 1);
}

// One message has none of the known keys and the other an empty histogram object. For both the
// signal still goes out, with empty items, and the dock's draw returns before it touches the view.
TEST_F(VisualizationDockTest, ObjectsWithoutDataLeaveTheDrawingAsItIs)
{
    deliver(plugin.data(), {{"histogramData", channelData(kMono8, "bins", {ramp(256, 10)})}});
    const QPainterPath drawn = histogram->view()->singleItem()->path();
    deliver(plugin.data(), {{"statistics", QJsonObject{{"frames", 3}}}});
    deliver(plugin.data(), {{"histogramData", QJsonObject{}}});
    EXPECT_EQ(histogram->view()->singleItem()->path(), drawn);
}

TEST_F(VisualizationDockTest, AnUnknownPixelFormatDrawsNothingAndIsLogged)
{
    deliver(plugin.data(), {{"histogramData", channelData(kMono8, "bins", {ramp(256, 10)})}});
    const QPainterPath drawn = histogram->view()->singleItem()->path();
    // Line profiles are converted before the histogram, so the unknown code throws before the
    // valid histogram in the same message is reached. The slot then returns without emitting, and
    // no dock is asked to draw.
    deliver(plugin.data(), {{"horizontalLineData", channelData(0x7777, "values", {{1, 2}})},
                            {"histogramData", channelData(kMono8, "bins", {ramp(256, 99)})}});
    EXPECT_EQ(histogram->view()->singleItem()->path(), drawn);
    bool logged = false;
    // The journal may hold other entries too, so the loop looks for one with the right level and
    // opening words. rfind with position 0 matches only at the start of the message, so the text
    // has to agree with logFailure.
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        logged |= line.level == crumbix::log::Level::Error &&
                  line.message.rfind("Couldn't draw the visualization data: ", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

// No camera is given to this plug-in, so the tool bar must still be disabled and the docks hidden.
// The first button has to be the histogram dock's own toggle action, which is what keeps the two
// in step.
TEST(VisualizationPluginTest, ToolBarAndDocksAsThePlacedForm)
{
    VisualizationPlugin plugin;
    QToolBar* bar = plugin.getToolBar();
    EXPECT_EQ(bar->objectName(), "toolBarHistogramLineView");
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_FALSE(bar->isMovable());
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->actions().at(0), plugin.histogramDock()->toggleViewAction());
    EXPECT_FALSE(bar->actions().at(0)->icon().isNull());
    const auto docks = plugin.getDockWidgets();
    EXPECT_EQ(docks.value(plugin.histogramDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(docks.value(plugin.verticalDock()), Qt::BottomDockWidgetArea);
    EXPECT_EQ(plugin.histogramDock()->objectName(), "HistogramDockWidget");
    EXPECT_EQ(plugin.verticalDock()->objectName(), "LineViewDockWidget");
    EXPECT_FALSE(plugin.histogramDock()->isVisible());
}
