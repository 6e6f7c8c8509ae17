// The main window over the real camera stack on the simulated cameras.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <framework/PluginManager.h>
#include <kestrel/core/Interface.h>
#include <kestrel/core/Library.h>
#include <liblumeyard/CameraManager.h>
#include <liblumeyard/CameraProxy.h>
#include <liblumeyard/DeviceManager.h>
#include <memory>
#include <string>

#include "shell/MainWindow.h"
#include "simulation/SimProducer.h"

namespace shelltest {

// Gives a test the main window on simulated cameras, with helpers to find actions and open
// cameras. SetUp() sets the environment before the library is initialised, then resets the
// simulator so that no test inherits another's settings. The window is built by the first window()
// call, which action(), keyOf() and openCamera() also make. TearDown() undoes this in reverse
// order.
inline const char* const kColourCamera = "QVR24050001";
inline const char* const kMonoCamera = "QVR24050002";

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "lumeyard_shell_window_test";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QCoreApplication::setOrganizationName(QStringLiteral("Quovera"));
        QCoreApplication::setApplicationName(QStringLiteral("QVR Lumeyard"));
        // Created once for the process and shared by the tests, since Qt allows one application
        // object at a time.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        char pattern[] = "/tmp/lumeyard-shell-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel::Library::Initialize();
        ASSERT_EQ(sim().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
    }
    void TearDown() override
    {
        // The window goes first, so that it lets go of its cameras while the library is still
        // open.
        window_.reset();
        kestrel::Library::Close();
        rmdir(gentlDir_.c_str());
    }

    static const simulation::testing::SimProducer& sim() { return simulation::testing::SimProducer::Get(); }

    MainWindow& window()
    {
        if (!window_) {
            window_ = std::make_unique<MainWindow>(std::make_shared<liblumeyard::PluginManager>());
            window_->show();
        }
        return *window_;
    }
    void closeWindow() { window_.reset(); }

    QAction* action(const char* name) { return window().findChild<QAction*>(QString::fromLatin1(name)); }

    QString keyOf(const std::string& serial)
    {
        // The device list is refreshed before the snapshot is searched. An unknown serial records
        // a failure and gives an empty key, and the test goes on.
        window().cameraManager()->deviceManager().update(500);
        for (const auto& descriptor : window().cameraManager()->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                return QString::fromStdString(descriptor->Key());
            }
        }
        ADD_FAILURE() << "no simulated camera " << serial;
        return {};
    }

    // Opens and selects the camera, through the proxy as the module tree does: only a selection
    // made there connects the camera's signals to the proxy. Its key.
    QString openCamera(const std::string& serial)
    {
        const QString key = keyOf(serial);
        EXPECT_TRUE(window().cameraManager()->addCamera(key));
        window().cameraProxy()->selectCamera(key);
        return key;
    }

private:
    std::string gentlDir_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace shelltest
