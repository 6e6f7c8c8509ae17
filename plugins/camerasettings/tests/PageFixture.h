// A settings page bound to the camera proxy over the simulated cameras, as the dialog binds it.
#pragma once

#include <QTest>
#include <QWidget>
#include <memory>

#include "CameraFixture.h"
#include "liblumeyard/CameraProxy.h"

namespace camerasettings::test {

using liblumeyard::Camera;
using liblumeyard::FeatureRole;
using liblumeyard::test::kColourCamera;
using liblumeyard::test::kMonoCamera;
using liblumeyard::test::role;

// An upper limit only: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;

// Owns a proxy over the manager and a shown page bound to it. Tests call select() to give the page
// a camera and waitFor() for what arrives later.
template <class PageType>
class PageTest : public liblumeyard::test::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        proxy = std::make_unique<liblumeyard::CameraProxy>(manager);
        page = std::make_unique<PageType>();
        page->setCamera(proxy.get());
        page->show();
    }
    // The page was given a raw pointer to the proxy, so it has to go first; the base clears up
    // last.
    void TearDown() override
    {
        page.reset();
        proxy.reset();
        CameraTest::TearDown();
    }

    // Returns null and leaves the selection alone when the camera cannot be opened.
    Camera* select(const char* serial)
    {
        Camera* camera = open(serial);
        if (camera != nullptr) {
            proxy->selectCamera(camera->key());
        }
        return camera;
    }

    // A failing ASSERT leaves only this helper, not the calling test.
    void setVariants(const char* serial, uint32_t variants)
    {
        ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", serial, variants), 0);
    }

    template <class Widget>
    Widget* widget(const char* name) const
    {
        auto* found = page->template findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Keeps the event loop running while it waits, so queued signals reach the page.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWaitMs); }

    std::unique_ptr<liblumeyard::CameraProxy> proxy;
    std::unique_ptr<PageType> page;
};

}  // namespace camerasettings::test
