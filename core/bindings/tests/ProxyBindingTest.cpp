// The node widgets over a real simulated camera through the camera proxy: what the in-memory
// camera of the rule tests stands in for.
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include "CameraFixture.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/NodeMap.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/NodeComboBox.h"
#include "liblumeyard/NodeLabel.h"
#include "liblumeyard/SelectorFeatureUseCase.h"
#include "liblumeyard/NodeSpinBox.h"
#include "liblumeyard/RangeFeatureUseCase.h"

namespace liblumeyard::test {
namespace {

class ProxyBinding : public CameraTest {};

TEST_F(ProxyBinding, WidgetsFollowAndWriteTheSelectedCamera)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    CameraProxy proxy(manager);
    QWidget window;
    auto* width = new NodeSpinBox(&window);
    width->setUseCase(new RangeFeatureUseCase(&proxy, "Width", &window));
    auto* format = new NodeComboBox(&window);
    format->setUseCase(new EnumerationFeatureUseCase(&proxy, "PixelFormat", &window));
    window.resize(400, 100);
    width->setGeometry(10, 10, 380, 30);
    format->setGeometry(10, 50, 380, 30);
    window.show();

    proxy.selectCamera(camera->key());
    const qint64 cameraWidth = camera->data("Width", role(FeatureRole::ValueRole)).toLongLong();
    const qint64 cameraMaximum = camera->data("Width", role(FeatureRole::MaximumRole)).toLongLong();
    ASSERT_TRUE(QTest::qWaitFor([&] { return width->value() == cameraWidth && width->isEnabled(); }, 5000))
        << width->value() << " shown, camera has " << cameraWidth;
    EXPECT_EQ(width->maximum(), cameraMaximum);
    const QStringList entries = camera->data("PixelFormat", role(FeatureRole::EntryDisplayNamesRole)).toStringList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return format->count() == entries.size(); }, 5000));
    EXPECT_EQ(format->currentText(), camera->data("PixelFormat", role(FeatureRole::ValueTextRole)).toString());

    // A step of the widget reaches the device through the submitter.
    const qint64 increment = camera->data("Width", role(FeatureRole::IncrementRole)).toLongLong();
    width->setFocus();
    QTest::keyClick(width, Qt::Key_Down);
    EXPECT_TRUE(waitForValue(camera, "Width", QVariant::fromValue<qint64>(cameraWidth - increment)));

    // Once the camera is removed every widget is disabled.
    manager->requestAsyncRemoval(camera->key());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !width->isEnabled() && !format->isEnabled(); }, 5000));
}

// With two cameras, a label shows the camera selected now, not the one of its binding.
TEST_F(ProxyBinding, ALabelFollowsTheSelectedCamera)
{
    Camera* first = open(kColourCamera);
    Camera* second = open(kMonoCamera);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(first->setData("Width", qint64(640), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(second->setData("Width", qint64(320), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(waitForValue(first, "Width", QVariant::fromValue<qint64>(640)));
    ASSERT_TRUE(waitForValue(second, "Width", QVariant::fromValue<qint64>(320)));
    CameraProxy proxy(manager);
    QWidget window;
    FeatureChangedUseCase relay(&proxy, "Width", &window, [] { return true; });
    auto* label = new NodeLabel(&window);
    label->setUseCase(&relay, role(FeatureRole::ValueRole));
    window.show();
    proxy.selectCamera(first->key());
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == "640"; }, 5000)) << label->text().toStdString();
    proxy.selectCamera(second->key());
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == "320"; }, 5000)) << label->text().toStdString();
}

// A gain changed under another selector value than the one the camera shows (as the host's
// white balance and a loaded settings file change them) reaches the row of that value
// through the selector's table.
TEST_F(ProxyBinding, ASelectorRowFollowsItsSelectorsTable)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    CameraProxy proxy(manager);
    QWidget window;
    SelectorFeatureUseCase red(&proxy, "Gain", "GainSelector", "AnalogRed", &window);
    proxy.selectCamera(camera->key());
    ASSERT_TRUE(QTest::qWaitFor([&] { return red.value().isValid() && red.maximum().toDouble() > 0; }, 5000));
    const double before = red.value().toDouble();
    // Behind the camera model's back, the selector put back afterwards.
    auto nodeMap = camera->acquisitionController()->device()->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
    {
        auto selector = nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>("GainSelector");
        const auto shown = selector->CurrentEntry();
        selector->SetCurrentEntry("AnalogRed");
        nodeMap->LookupNode<kestrel::core::nodes::FloatNode>("Gain")->SetValue(before + 3.5);
        selector->SetCurrentEntry(shown);
    }
    ASSERT_NE(camera->data("GainSelector", role(FeatureRole::ValueRole)).toString(), "AnalogRed");
    QSignalSpy rows(&red, &SelectorFeatureUseCase::dataChanged);
    camera->updateFeature("GainSelector", false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return red.value().toDouble() == before + 3.5; }, 5000))
        << red.value().toDouble();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.last().at(1).value<QVector<int>>().contains(role(FeatureRole::ValueRole)));
}

}  // namespace
}  // namespace liblumeyard::test
