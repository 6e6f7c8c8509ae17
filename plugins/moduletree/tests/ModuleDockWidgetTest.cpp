// The "Cameras" dock and its plug-in over the simulated world.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTest>
#include <QTreeView>

#include "ModuleTreeModel.h"
#include "ModuleTreePlugin.h"
#include "ModuleTreeRole.h"
#include "ModuleTreeTestSupport.h"
#include "NetworkConfigDialog.h"
#include "OpenNetworkConfigDialogUseCase.h"
#include "SaveXmlUseCase.h"
#include "framework/Settings.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraProxy.h"

namespace moduletree::test {
namespace {

using liblumeyard::test::kColourCamera;
using liblumeyard::test::kMonoCamera;

// Tests call makePlugin themselves, after preparing the simulated devices, settings or open
// cameras the dock is to find. Until then dock and view are null; afterwards they point to widgets
// obtained through the plug-in and must not be used once it is reset.
class ModuleDockWidgetTest : public liblumeyard::test::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // A value stored by an earlier test would otherwise decide whether the next dock starts
        // with auto update on.
        Settings::instance().remove(QStringLiteral("Cameras"), QStringLiteral("autoUpdate"));
    }
    void TearDown() override
    {
        // The plug-in holds a plain pointer to the proxy, and the proxy was built on the manager,
        // so they go in that order and before the base class tears down. Resetting is harmless
        // where a test never made them.
        plugin.reset();
        proxy.reset();
        CameraTest::TearDown();
    }

    // As the main window does: plug-in, then camera manager and proxy, then shown.
    void makePlugin(bool show = true)
    {
        plugin = std::make_unique<ModuleTreePlugin>();
        proxy = std::make_unique<liblumeyard::CameraProxy>(manager);
        plugin->setCameraManager(manager);
        plugin->setCamera(proxy.get());
        dock = plugin->dockWidget();
        view = dock->findChild<QTreeView*>(QStringLiteral("moduleTreeView"));
        if (show)
            dock->show();
        // The rows have to arrive even when the dock is not shown, so the first snapshot does not
        // depend on visibility.
        ASSERT_TRUE(waitForRows());
    }

    bool waitForRows()
    {
        // qWaitFor keeps the event loop running while it polls, so updates can reach the model; it
        // gives up after 10 seconds.
        return QTest::qWaitFor([&] { return dock->model()->rowCount() > 0; }, 10000);
    }

    // The index is good only until the model changes. Polling code therefore calls this anew each
    // time instead of keeping the result.
    QModelIndex rowOf(const char* serial) const
    {
        return dock->model()->indexOfKey(keyOf(manager->deviceManager(), serial));
    }

    // Changes the selection only: no mouse event is sent and the current index stays where it was.
    void select(const QModelIndex& index)
    {
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Position 0 opens and starts, 1 opens without starting and 2 closes. The position has to
    // exist, as at() does not accept one out of range.
    QAction* action(int position) const { return plugin->getToolBar()->actions().at(position); }

    // As a user does: the view reports a double click on the row the first click pressed.
    void doubleClick(const QModelIndex& index)
    {
        // The row is scrolled into the viewport first; the rectangle of a row out of sight would
        // give a point no click can reach.
        view->scrollTo(index);
        const QPoint centre = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    }

    QStringList menuTexts(const QModelIndex& index)
    {
        view->scrollTo(index);
        // The menu is built for a point in viewport coordinates and never executed, so nothing
        // blocks. The caller owns it and has to delete it.
        std::unique_ptr<QMenu> menu(dock->createContextMenu(view->visualRect(index).center()));
        QStringList texts;
        for (QAction* entry : menu->actions())
            texts << entry->text();
        return texts;
    }

    std::unique_ptr<ModuleTreePlugin> plugin;
    std::unique_ptr<liblumeyard::CameraProxy> proxy;
    ModuleDockWidget* dock = nullptr;
    QTreeView* view = nullptr;
};

TEST_F(ModuleDockWidgetTest, PluginOffersTheDockAndTheDevicesToolBar)
{
    makePlugin(false);
    // value() returns a default for a dock that is not in the map, and that is no dock area, so
    // this checks both that the dock is offered and where.
    EXPECT_EQ(plugin->getDockWidgets().value(dock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(dock->windowTitle(), "Cameras");
    EXPECT_EQ(dock->objectName(), "ModuleDockWidget");
    QToolBar* bar = plugin->getToolBar();
    EXPECT_EQ(bar->windowTitle(), "Devices");
    EXPECT_EQ(bar->objectName(), "toolBarModuleTree");
    EXPECT_FALSE(bar->isMovable());
    // Has to stop the test on a mismatch, because the lines below fetch actions by position.
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(action(0)->text(), "Open selected camera and start acquisition");
    EXPECT_EQ(action(2)->text(), "Close selected camera");
    for (QAction* entry : bar->actions())
        EXPECT_FALSE(entry->icon().isNull()) << entry->text().toStdString();
}

TEST_F(ModuleDockWidgetTest, AutoUpdateRunsOnlyWhileTheDockIsVisible)
{
    makePlugin(false);
    EXPECT_FALSE(dock->updater()->isAutoUpdating());
    dock->show();
    EXPECT_TRUE(dock->updater()->isAutoUpdating());
    dock->hide();
    EXPECT_FALSE(dock->updater()->isAutoUpdating());
    auto* check = dock->findChild<QCheckBox*>(QStringLiteral("checkBoxAutoUpdate"));
    auto* button = dock->findChild<QPushButton*>(QStringLiteral("pushButtonForceUpdate"));
    dock->show();
    // Switching off by hand has to outlast a hide and show: becoming visible resumes auto update
    // only while the box is checked. The button for a forced update is available in the meantime.
    check->click();
    EXPECT_FALSE(check->isChecked());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(dock->updater()->isAutoUpdating());
    dock->hide();
    dock->show();
    EXPECT_FALSE(dock->updater()->isAutoUpdating());
}

TEST_F(ModuleDockWidgetTest, AStoredAutoUpdateOffIsRestored)
{
    // Stored before the plug-in is made, so that the dock comes up with it; both the box and the
    // updater have to follow, even though the dock is shown.
    Settings::instance().setValue(QStringLiteral("Cameras"), QStringLiteral("autoUpdate"), false);
    makePlugin();
    EXPECT_FALSE(dock->findChild<QCheckBox*>(QStringLiteral("checkBoxAutoUpdate"))->isChecked());
    EXPECT_TRUE(dock->findChild<QPushButton*>(QStringLiteral("pushButtonForceUpdate"))->isEnabled());
    EXPECT_FALSE(dock->updater()->isAutoUpdating());
}

TEST_F(ModuleDockWidgetTest, F5StartsAFullUpdateAlsoWhileAutoUpdating)
{
    makePlugin();
    settle();
    JsonRecorder json(dock->updater());
    // Keeps the timer from answering in the key's place; the check box stays checked.
    dock->updater()->setAutoUpdate(false);
    QTest::keyClick(dock, Qt::Key_F5);
    // The key has to produce a non-empty "modules" message. With the timer stopped above, no
    // periodic update can supply it.
    EXPECT_FALSE(json.next("modules").isEmpty());
}

TEST_F(ModuleDockWidgetTest, ALoneDeviceIsSelectedAndCanBeOpened)
{
    // Two devices are removed and the manager updated before the dock exists, so the mono camera
    // is the lone device by the time the dock fills its tree.
    ASSERT_EQ(sim().Call<PSimCtl_RemoveDevice>("SimCtl_RemoveDevice", kColourCamera), 0);
    ASSERT_EQ(sim().Call<PSimCtl_RemoveDevice>("SimCtl_RemoveDevice", "HLV0731"), 0);
    manager->deviceManager().update(500);
    makePlugin();
    // Nothing in this test selects a row, so the selection has to come from the dock itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->selectionModel()->hasSelection(); }, 10000));
    const QModelIndex mono = rowOf(kMonoCamera);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(mono.row(), mono.parent()));
    EXPECT_TRUE(action(1)->isEnabled());
    EXPECT_FALSE(action(2)->isEnabled());

    action(1)->trigger();
    const QString key = keyOf(manager->deviceManager(), kMonoCamera);
    opened << key;
    EXPECT_TRUE(manager->hasCamera(key));
    EXPECT_EQ(proxy->key(), key);
    // The open state reaches the row with a later update, so it is waited for before the buttons
    // are checked: close becomes available and open does not.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf(kMonoCamera).data(ModuleTreeRole::IsOpenRole).toBool(); }, 10000));
    EXPECT_TRUE(action(2)->isEnabled());
    EXPECT_FALSE(action(1)->isEnabled());
    auto* controller = manager->camera(key)->acquisitionController();
    // This separates the plain open action from the one at position 0, which would start
    // acquisition as well.
    EXPECT_FALSE(controller->isAcquisitionRunning());

    action(2)->trigger();
    // Closing is waited for in two steps: first the manager drops the camera, then the row returns
    // to access status 1, the value that goes with an openable device.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->hasCamera(key); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf(kMonoCamera).data(ModuleTreeRole::AccessStatusRole) == 1; }, 10000));
}

TEST_F(ModuleDockWidgetTest, OpenAndStartRunsContinuousAcquisition)
{
    makePlugin();
    select(rowOf(kMonoCamera));
    // Triggering a disabled action does nothing, so going on would only produce misleading
    // failures further down.
    ASSERT_TRUE(action(0)->isEnabled());
    action(0)->trigger();
    const QString key = keyOf(manager->deviceManager(), kMonoCamera);
    opened << key;
    // The camera has to be there as soon as the trigger returns; only the running acquisition is
    // waited for.
    ASSERT_TRUE(manager->hasCamera(key));
    EXPECT_EQ(proxy->data(QStringLiteral("AcquisitionMode"), 269).toString(), "Continuous");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Fetched again at each poll and checked for null, so the wait does not rely on a
            // controller being there from the start.
            auto* controller = proxy->acquisitionController();
            return controller != nullptr && controller->isAcquisitionRunning();
        },
        10000));
}

TEST_F(ModuleDockWidgetTest, DoubleClickOpensAndStartsAnOpenableDeviceOnly)
{
    makePlugin();
    // The first top-level row is a transport layer. A double click on it must open no camera and
    // must leave it expanded, although tree views by default fold an expanded row on a double
    // click.
    const QModelIndex layer = dock->model()->index(0, 0);
    doubleClick(layer);
    EXPECT_EQ(manager->cameraCount(), 0);
    EXPECT_TRUE(view->isExpanded(layer));

    doubleClick(rowOf(kMonoCamera));
    const QString key = keyOf(manager->deviceManager(), kMonoCamera);
    opened << key;
    EXPECT_TRUE(manager->hasCamera(key));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto* controller = proxy->acquisitionController();
            return controller != nullptr && controller->isAcquisitionRunning();
        },
        10000));
}

TEST_F(ModuleDockWidgetTest, SelectingAnOpenCamerasRowMakesItCurrent)
{
    // Both cameras are opened before the plug-in exists, so the dock has to recognise cameras it
    // did not open itself.
    ASSERT_NE(open(kMonoCamera), nullptr);
    ASSERT_NE(open(kColourCamera), nullptr);
    makePlugin();
    const QString mono = keyOf(manager->deviceManager(), kMonoCamera);
    const QString colour = keyOf(manager->deviceManager(), kColourCamera);
    // Starting from the colour camera makes the later switch to the mono one visible.
    proxy->selectCamera(colour);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(kMonoCamera).data(ModuleTreeRole::IsOpenRole).toBool(); }, 10000));
    select(rowOf(kMonoCamera));
    EXPECT_EQ(proxy->key(), mono);
    // And the tree follows a selection made elsewhere.
    manager->selectCamera(colour);
    // Checked without waiting: the tree has to follow the manager's selection at once.
    EXPECT_EQ(view->currentIndex().data(ModuleTreeRole::KeyRole).toString(), colour);
}

TEST_F(ModuleDockWidgetTest, ContextMenuEntriesFollowTheRow)
{
    ASSERT_EQ(
        sim().Call<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kColourCamera, 0x0A000005u, 0xFF000000u, 0u),
        0);
    makePlugin();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rowOf(kColourCamera).data(ModuleTreeRole::GevIpInvalidRole).toBool(); }, 10000));
    // A layer offers just its own XML. The colour camera, whose address is invalid, offers
    // configuration and nothing else, while the other GigE device offers all three. The order
    // counts, because other tests take the first or last entry.
    EXPECT_EQ(menuTexts(dock->model()->index(0, 0)), QStringList{"Save XML"});
    EXPECT_EQ(menuTexts(rowOf(kMonoCamera)), (QStringList{"Save remote XML", "Save XML"}));
    EXPECT_EQ(menuTexts(rowOf(kColourCamera)), QStringList{"Open device network configuration"});
    EXPECT_EQ(menuTexts(rowOf("HLV0731")),
              (QStringList{"Open device network configuration", "Save remote XML", "Save XML"}));
}

TEST_F(ModuleDockWidgetTest, ADeviceWithAnInvalidAddressOpensTheNetworkDialog)
{
    ASSERT_EQ(
        sim().Call<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kColourCamera, 0x0A000005u, 0xFF000000u, 0u),
        0);
    // Access held elsewhere: a double click then cannot open the camera, only configure it.
    ASSERT_EQ(sim().Call<PSimCtl_SetForeignAccess>("SimCtl_SetForeignAccess", kColourCamera, 3), 0);
    makePlugin();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rowOf(kColourCamera).data(ModuleTreeRole::GevIpInvalidRole).toBool(); }, 10000));
    // The dialog exists before it is needed, so the checks below look at its visibility and not at
    // its creation.
    NetworkConfigDialog* dialog = dock->networkConfigUseCase()->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    doubleClick(rowOf(kColourCamera));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(manager->cameraCount(), 0);
    // Hidden again, so that the next visible state can only come from the menu entry.
    dialog->hide();

    select(rowOf("HLV0731"));
    // For this device the first entry is the network configuration. It is triggered directly,
    // without the menu being shown.
    std::unique_ptr<QMenu> menu(dock->createContextMenu(view->visualRect(rowOf("HLV0731")).center()));
    menu->actions().first()->trigger();
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
}

// A camera this program holds open is configured neither from its menu nor by a double click:
// the dialog's jobs need the device to themselves.
TEST_F(ModuleDockWidgetTest, AnOpenCameraOnAnotherNetworkIsNotOfferedTheNetworkDialog)
{
    ASSERT_EQ(
        sim().Call<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kColourCamera, 0x0A000005u, 0xFF000000u, 0u),
        0);
    makePlugin();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rowOf(kColourCamera).data(ModuleTreeRole::GevIpInvalidRole).toBool(); }, 10000));
    // Opened through the manager and not the dock, once the invalid address is known. No wait for
    // the tree follows, so the menu and the double click are tried right after the opening.
    ASSERT_TRUE(manager->addCamera(keyOf(manager->deviceManager(), kColourCamera)));
    NetworkConfigDialog* dialog = dock->networkConfigUseCase()->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(menuTexts(rowOf(kColourCamera)).contains("Open device network configuration"));
    doubleClick(rowOf(kColourCamera));
    // Lets a queued opening of the dialog run; without this its absence would prove little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ModuleDockWidgetTest, SaveXmlWritesTheSelectedModulesDescription)
{
    makePlugin();
    QTemporaryDir folder;
    const std::string path = folder.filePath("layer.xml").toStdString();
    // Stands in for the file dialog, which would wait for a user. It captures path by reference,
    // so path has to live until the entry has been triggered.
    dock->saveXmlUseCase()->setFileDialog(
        [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    const QModelIndex layer = dock->model()->index(0, 0);
    select(layer);
    std::unique_ptr<QMenu> menu(dock->createContextMenu(view->visualRect(layer).center()));
    menu->actions().last()->trigger();
    // The size of a missing file is reported as 0, so this one check covers both a missing and an
    // empty export.
    EXPECT_GT(QFileInfo(QString::fromStdString(path)).size(), 0);
}

TEST_F(ModuleDockWidgetTest, AnExportThatCannotBeWrittenIsShownOverTheDock)
{
    makePlugin();
    QTemporaryDir folder;
    // The folder "missing" is never created, so the file cannot be opened for writing.
    const std::string path = folder.filePath("missing/layer.xml").toStdString();
    dock->saveXmlUseCase()->setFileDialog(
        [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    QStringList shown;
    // Replaces the message box and keeps title and text as one string; the parent has to be the
    // dock for the message to appear over it.
    dock->saveXmlUseCase()->setWarning([&](QWidget* parent, const QString& title, const QString& text) {
        EXPECT_EQ(parent, dock);
        shown << title + ": " + text;
    });
    const QModelIndex layer = dock->model()->index(0, 0);
    select(layer);
    std::unique_ptr<QMenu> menu(dock->createContextMenu(view->visualRect(layer).center()));
    menu->actions().last()->trigger();
    // Just one message may be shown, and the list must not be empty when its first entry is read
    // below.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QString::fromStdString("Save Xml: Writing to " + path +
                                               " failed. Make sure you have the correct access rights."));
}

}  // namespace
}  // namespace moduletree::test
