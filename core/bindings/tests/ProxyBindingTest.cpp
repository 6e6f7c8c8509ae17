// The node widgets over a real simulated camera through the camera proxy: what the in-memory
// camera of the rule tests stands in for.
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include "CameraFixture.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/NodeComboBox.h"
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

}  // namespace
}  // namespace liblumeyard::test
