/*
 * Walks the shown main window through three states, no camera, one streaming and two streaming,
 * and grabs a PNG of the window, its docks and its dialogs on the way. One Session is handed by
 * reference through the free functions and carries the window, the target folder and the growing
 * result. A step that goes wrong adds a line to the failures and the run goes on with what is
 * still possible. The order matters, as each stage builds on the cameras, selection and layout
 * left by the one before. Waiting runs the event loop, so the program's own slots execute inside
 * these functions.
 */
#include "ScreenshotCapture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <kestrel/core/Interface.h>
#include <liblumeyard/CameraManager.h>
#include <liblumeyard/CameraProxy.h>
#include <liblumeyard/DeviceManager.h>
#include <windows/CameraSubWindow.h>
#include <windows/CameraSubWindowContent.h>
#include <windows/CameraSubWindowStatusBar.h>
#include <windows/CameraWindowArea.h>
#include <windows/ImageView.h>

#include "shell/MainWindow.h"

namespace screenshots {
namespace {

// The limit in milliseconds of a single wait, not of the whole run: several waits that time out
// add up.
constexpr int kWaitMs = 10000;
// Must stay equal to the constant of the same name in AcquisitionToolButton.cpp, which starts the
// acquisition through the same setData() call.
constexpr int kValueRole = 269;
// The simulated colour GigE camera and the mono USB3 camera.
const QString kFirstSerial = QStringLiteral("QVR24050001");
const QString kSecondSerial = QStringLiteral("QVR24050002");

// Lets pending layouts, resizes and repaints run before a picture is taken.
void settle()
{
    // Handling one event can post others, as a resize asks for a new layout and that for a
    // repaint, so a single round may leave work behind. A round ends early when nothing is
    // pending.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// "Speed & Brightness" -> "speed-brightness".
QString fileNameOf(const QString& title)
{
    // In the example the space, the ampersand and the second space yield one hyphen, since a
    // separator is skipped while the name is empty or already ends in a hyphen.
    QString name;
    for (const QChar c : title.toLower()) {
        if (c.isLetterOrNumber()) {
            name += c;
        } else if (!name.isEmpty() && !name.endsWith(QLatin1Char('-'))) {
            name += QLatin1Char('-');
        }
    }
    // A title that ends in a separator leaves one hyphen too many: "Log (all)" has become
    // "log-all-" here and is returned as "log-all".
    return name.endsWith(QLatin1Char('-')) ? name.chopped(1) : name;
}

// Keeps a reference to the window, which must outlive the session. The steps write to the public
// result directly, so they have to share one session and not copy it.
class Session {
public:
    Session(MainWindow& window, const QString& folder) : window_(window), folder_(folder) {}

    Capture result;
    MainWindow& window() { return window_; }

    // Returns at once if the condition already holds, otherwise tests it again and again between
    // rounds of event handling. It must therefore be cheap, free of side effects and use only
    // objects that survive the wait. A timeout is recorded here, so callers need not report it
    // again.
    bool waitFor(const std::function<bool()>& condition, const QString& what)
    {
        if (QTest::qWaitFor(condition, kWaitMs)) {
            return true;
        }
        result.failures << QStringLiteral("timed out waiting for %1").arg(what);
        return false;
    }

    // Renders the widget itself and not the screen, so windows lying over it do not show in the
    // picture. A shot is listed only after its file was written, under the bare file name without
    // the folder. The folder is not created here; if it is missing, the write fails and is
    // recorded.
    void save(QWidget& widget, const QString& file, const QVector<QRect>& patches = {})
    {
        settle();
        const QString path = QDir(folder_).filePath(file);
        if (!widget.grab().save(path, "PNG")) {
            result.failures << QStringLiteral("could not write %1").arg(path);
            return;
        }
        result.shots.append({file, patches});
    }

    // Searches all levels below the window by object name. A miss is recorded here, so callers
    // only have to test for null.
    template <typename T>
    T* child(const QString& name)
    {
        T* found = window_.findChild<T*>(name);
        if (found == nullptr) {
            result.failures << QStringLiteral("no %1").arg(name);
        }
        return found;
    }

    // The docks the plug-ins placed in the main window, in their order there.
    QList<QDockWidget*> docks() const
    {
        QList<QDockWidget*> placed;
        // findChildren() also descends into nested widgets; the parent test keeps only the
        // window's own docks. A floating dock keeps its parent and is therefore still listed.
        for (QDockWidget* dock : window_.findChildren<QDockWidget*>()) {
            if (dock->parentWidget() == &window_) {
                placed << dock;
            }
        }
        return placed;
    }

    QDockWidget* dock(const QString& objectName)
    {
        for (QDockWidget* placed : docks()) {
            if (placed->objectName() == objectName) {
                return placed;
            }
        }
        result.failures << QStringLiteral("no dock %1").arg(objectName);
        return nullptr;
    }

    // An action of the menus, as the user finds it there; plug-ins keep their actions themselves.
    QAction* menuAction(const QString& text)
    {
        // Goes through the menus' action lists because findChild() on the window misses an action
        // that is owned elsewhere. The text must match exactly, including any ampersand for a
        // shortcut, and the first match wins.
        for (QMenu* menu : window_.findChildren<QMenu*>()) {
            for (QAction* found : menu->actions()) {
                if (found->text() == text) {
                    return found;
                }
            }
        }
        result.failures << QStringLiteral("no action %1").arg(text);
        return nullptr;
    }

private:
    MainWindow& window_;
    QString folder_;
};

// The centre of each streaming camera's image view, in the coordinates of `in`.
QVector<QRect> imagePatches(MainWindow& window, const QWidget& in)
{
    // Depends on the current geometry, so it has to be called after the layout is final.
    // Sub-windows that are no camera's or have no image yet add no patch.
    QVector<QRect> patches;
    for (QMdiSubWindow* sub : window.cameraWindowArea()->subWindowList()) {
        auto* camera = qobject_cast<CameraSubWindow*>(sub);
        if (camera == nullptr || camera->isImageEmpty()) {
            continue;
        }
        QWidget* viewport = camera->content()->imageView()->viewport();
        // mapTo() and mapFrom() work only between a widget and its ancestor, so the point goes up
        // to the window first and then down to the other widget, which must be the window or lie
        // inside it.
        const QPoint centre = viewport->mapTo(&window, viewport->rect().center());
        const QPoint origin = in.mapFrom(&window, centre);
        // A square of 40 pixels around the centre: for a centre at (700, 450) it starts at (680,
        // 430).
        patches << QRect(origin - QPoint(20, 20), QSize(40, 40));
    }
    return patches;
}

// Translates a serial number into the key that the camera calls take. The device list is updated
// before the snapshot is read, so that the search sees the current devices. An empty string means
// no match, and callers must test for it.
QString keyOf(MainWindow& window, const QString& serial)
{
    window.cameraManager()->deviceManager().update(500);
    for (const auto& descriptor : window.cameraManager()->deviceManager().snapshot().deviceDescriptors) {
        if (QString::fromStdString(descriptor->SerialNumber()) == serial) {
            return QString::fromStdString(descriptor->Key());
        }
    }
    return {};
}

// Reads the count from the status bar text, taking all that follows the first space: "n 42" gives
// 42. If that part is not a plain number the result is 0, so a changed text format shows up as
// waits that time out.
quint64 frames(CameraSubWindow* sub)
{
    return sub->content()->statusBar()->framesText().section(QLatin1Char(' '), 1).toULongLong();
}

// Opens the camera, selects it as the module tree does and starts it; true once its sub-window
// shows frames.
bool stream(Session& session, const QString& serial)
{
    MainWindow& window = session.window();
    const QString key = keyOf(window, serial);
    // An empty key is caught before addCamera() is called; a camera that cannot be opened ends up
    // in the same failure line.
    if (key.isEmpty() || !window.cameraManager()->addCamera(key)) {
        session.result.failures << QStringLiteral("could not open %1").arg(serial);
        return false;
    }
    // The proxy's setData() takes no key, so the camera has to be selected before the start is
    // sent.
    window.cameraProxy()->selectCamera(key);
    window.cameraProxy()->setData(QStringLiteral("AcquisitionStart"), QVariant(), kValueRole);
    // The sub-window is looked up anew in each test, as it may not exist yet when the wait begins.
    // The count must reach 3.
    return session.waitFor(
        [&] {
            CameraSubWindow* sub = window.cameraWindowArea()->findCameraSubWindow(key);
            return sub != nullptr && !sub->isImageEmpty() && frames(sub) > 2;
        },
        QStringLiteral("frames of %1").arg(serial));
}

// Every streaming sub-window shows frames newer than now.
bool freshFrames(Session& session)
{
    // The counts at the start, against which the wait compares. The map holds plain pointers, so
    // no sub-window may be closed until the wait is over.
    QMap<CameraSubWindow*, quint64> before;
    for (QMdiSubWindow* sub : session.window().cameraWindowArea()->subWindowList()) {
        if (auto* camera = qobject_cast<CameraSubWindow*>(sub)) {
            before.insert(camera, frames(camera));
        }
    }
    return session.waitFor(
        [&] {
            for (auto it = before.begin(); it != before.end(); ++it) {
                // A window that stood at 10 has to reach 12. One window that lags holds up the
                // whole wait; with no camera windows the wait succeeds at once.
                if (frames(it.key()) < it.value() + 2) {
                    return false;
                }
            }
            return true;
        },
        QStringLiteral("new frames"));
}

// A modal dialog opened by trigger: taken once it shows, then closed, so that exec() returns.
void saveModal(Session& session, QAction* trigger, const QString& objectName, const QString& file)
{
    if (trigger == nullptr) {
        return;
    }
    // trigger() does not return while the dialog's exec() runs, so the picture has to be taken
    // from a timer that fires inside that nested event loop.
    bool taken = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Any other modal dialog, or one not visible yet, leaves the timer running for the next
        // try.
        if (dialog == nullptr || dialog->objectName() != objectName || !dialog->isVisible()) {
            return;
        }
        // Stopped before saving, because save() handles events and the timer could otherwise enter
        // this handler a second time.
        poll.stop();
        session.save(*dialog, file);
        taken = true;
        dialog->reject();
    });
    // Gives up on a dialog that never opens; exec() has not started then and nothing waits.
    QTimer::singleShot(kWaitMs, &poll, &QTimer::stop);
    // Has to run before the trigger, which may block until the handler has closed the dialog.
    poll.start();
    trigger->trigger();
    if (!taken) {
        session.result.failures << QStringLiteral("no %1").arg(objectName);
    }
}

// The network configuration dialog of the GigE camera, opened through the module tree's use case.
void saveNetworkDialog(Session& session)
{
    const QString key = keyOf(session.window(), kFirstSerial);
    auto* useCase = session.child<QObject>(QStringLiteral("OpenNetworkConfigDialogUseCase"));
    // The method is called by its name, so renaming it or changing its QString parameter still
    // compiles and fails only here, when invokeMethod() returns false.
    if (key.isEmpty() || useCase == nullptr ||
        !QMetaObject::invokeMethod(useCase, "openNetworkConfigDialog", Q_ARG(QString, key))) {
        session.result.failures << QStringLiteral("no network configuration dialog");
        return;
    }
    // Looked up only after the call above, as the dialog need not exist before it.
    auto* dialog = session.child<QDialog>(QStringLiteral("NetworkConfigDialog"));
    if (dialog == nullptr) {
        return;
    }
    const auto filled = [dialog](const char* name) {
        auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
        return edit != nullptr && !edit->text().isEmpty();
    };
    // Being visible is not enough: the picture waits until both the serial number and the current
    // address are filled in.
    if (session.waitFor(
            [&] { return dialog->isVisible() && filled("lineEditInfoSerial") && filled("lineEditDeviceCurrentIp"); },
            QStringLiteral("the network configuration dialog's fields"))) {
        session.save(*dialog, QStringLiteral("network-config-dialog.png"));
    }
    // Also reached after a timeout, so that the dialog does not stay open during the later stages.
    dialog->hide();
}

// The module tree once it lists the simulated cameras.
QTreeView* moduleTree(Session& session)
{
    QDockWidget* dock = session.dock(QStringLiteral("ModuleDockWidget"));
    auto* tree = dock != nullptr ? dock->findChild<QTreeView*>(QStringLiteral("moduleTreeView")) : nullptr;
    if (tree == nullptr) {
        return nullptr;
    }
    tree->expandAll();
    session.waitFor([&] { return tree->model()->rowCount() > 0; }, QStringLiteral("module tree rows"));
    // Repeated because rows that arrived during the wait are not covered by the first call. The
    // tree is returned even if the wait timed out.
    tree->expandAll();
    return tree;
}

// A fresh layout: the module tree and the properties on the left, every other dock hidden.
void resetLayout(Session& session)
{
    MainWindow& window = session.window();
    // Leaves a maximised or full-screen state first, so that the fixed size below applies and the
    // pictures have the same dimensions in each run.
    window.showNormal();
    window.resize(1400, 900);
    if (QAction* reset = session.child<QAction>(QStringLiteral("actionResetDockedWindows"))) {
        reset->trigger();
    }
    // Comes after the reset action so that this loop has the last word on which docks are visible.
    for (QDockWidget* dock : session.docks()) {
        const bool shown = dock->objectName() == QLatin1String("ModuleDockWidget") ||
                           dock->objectName() == QLatin1String("PropertyDockWidget");
        dock->setVisible(shown);
    }
}

// The log shows the program's information, warnings and errors, as a user ticks them.
void showJournalLevels(Session& session)
{
    QDockWidget* log = session.dock(QStringLiteral("LoggerDockWidget"));
    if (log == nullptr) {
        return;
    }
    for (const char* level : {"info", "warning", "error"}) {
        const QString text = QStringLiteral("Log %1 messages").arg(QLatin1String(level));
        for (QAction* action : log->findChildren<QAction*>()) {
            if (action->text() == text) {
                // setChecked() leaves a level that is already ticked as it is, where trigger()
                // would untick it.
                action->setChecked(true);
            }
        }
    }
}

// The property dock searching for a feature, with that feature's description shown.
void preparePropertyDock(Session& session)
{
    QDockWidget* dock = session.dock(QStringLiteral("PropertyDockWidget"));
    auto* search = dock != nullptr ? dock->findChild<QLineEdit*>(QStringLiteral("lineEdit")) : nullptr;
    auto* tree = dock != nullptr ? dock->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    if (search == nullptr || tree == nullptr) {
        session.result.failures << QStringLiteral("no property tree");
        return;
    }
    // The search and the selection need a filled model, so nothing is typed before the tree is
    // enabled and has rows.
    if (!session.waitFor([&] { return tree->isEnabled() && tree->model()->rowCount() > 0; },
                         QStringLiteral("property tree rows"))) {
        return;
    }
    search->setText(QStringLiteral("Exposure"));
    // The search text "Exposure" can match several features; this picks the one row that reads
    // exactly "Exposure Time", at whatever depth it lies, and stops at the first hit.
    const QModelIndexList hits =
        tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Exposure Time"), 1,
                             Qt::MatchExactly | Qt::MatchRecursive);
    if (!hits.isEmpty()) {
        tree->setCurrentIndex(hits.first());
    }
    auto* description = dock->findChild<QTextEdit*>(QStringLiteral("descriptionTextEdit"));
    if (description != nullptr) {
        session.waitFor([&] { return !description->toPlainText().isEmpty(); },
                        QStringLiteral("the feature description"));
    }
}

bool drawn(QDockWidget* dock)
{
    auto* view = dock->findChild<QGraphicsView*>();
    // A scene without items has an empty bounding rectangle, which tells a view that merely exists
    // from one with a curve in it.
    return view != nullptr && view->scene() != nullptr && !view->scene()->itemsBoundingRect().isEmpty();
}

// The dock's tree or, for the log, its table.
bool hasRows(QDockWidget* dock)
{
    // Both views are handled through their common base class; the table is looked for only when
    // the dock has no tree.
    QAbstractItemView* view = dock->findChild<QTreeView*>();
    view = view != nullptr ? view : dock->findChild<QTableView*>();
    return view != nullptr && view->model() != nullptr && view->model()->rowCount() > 0;
}

// Every dock shown at once over the streaming camera, then each on its own, undocked at a
// size that shows whole rows and curves, and docked again.
void saveDocks(Session& session)
{
    MainWindow& window = session.window();
    const QList<QDockWidget*> docks = session.docks();
    for (QDockWidget* dock : docks) {
        dock->show();
    }
    // Where the line-profile markers stand after a click into the image.
    window.cameraProxy()->sendData({{QStringLiteral("mousePos"), QJsonObject{{"x", 320}, {"y", 240}}}});
    for (QDockWidget* dock : docks) {
        // The kind of content decides what "ready" means: a dock with a graphics view waits for
        // its curve, the others for rows. A dock that times out is still photographed.
        if (dock->findChild<QGraphicsView*>() != nullptr) {
            session.waitFor([dock] { return drawn(dock); }, QStringLiteral("the curve of %1").arg(dock->windowTitle()));
        } else {
            session.waitFor([dock] { return hasRows(dock); }, QStringLiteral("rows of %1").arg(dock->windowTitle()));
        }
    }
    session.save(window, QStringLiteral("main-window-docks.png"));
    for (QDockWidget* dock : docks) {
        // Floating makes the dock a window of its own, so the size set next is not dictated by the
        // main window's layout.
        dock->setFloating(true);
        dock->resize(dock->findChild<QGraphicsView*>() != nullptr ? QSize(560, 300) : QSize(640, 420));
        // The file is named after the title, so "Speed & Brightness" becomes
        // "dock-speed-brightness.png"; two docks with equal titles would write to the same file.
        session.save(*dock, QStringLiteral("dock-%1.png").arg(fileNameOf(dock->windowTitle())));
        dock->setFloating(false);
    }
    // The stages that follow expect only the module tree and the properties beside the images.
    resetLayout(session);
}

// Pages of the camera settings dialog, each opened by its tool bar action.
void saveSettingsPages(Session& session)
{
    auto* toolBar = session.child<QToolBar>(QStringLiteral("toolBarCameraSettings"));
    auto* dialog = toolBar != nullptr ? toolBar->findChild<QDialog*>(QStringLiteral("CameraSettingsDialog")) : nullptr;
    auto* pages = dialog != nullptr ? dialog->findChild<QStackedWidget*>() : nullptr;
    if (pages == nullptr) {
        session.result.failures << QStringLiteral("no camera settings dialog");
        return;
    }
    for (QAction* open : toolBar->actions()) {
        open->trigger();
        // A page is filled once its feature boxes list their entries.
        session.waitFor(
            [&] {
                // Asks for the current page in each test, since the action may switch it late.
                // Disabled boxes are left out, as they may stay empty, and a page without boxes
                // counts as filled.
                const QList<QComboBox*> boxes = pages->currentWidget()->findChildren<QComboBox*>();
                return dialog->isVisible() && std::all_of(boxes.begin(), boxes.end(), [](QComboBox* box) {
                           return !box->isEnabled() || box->count() > 0;
                       });
            },
            open->text());
        // An action called "Image settings" gives "settings-image.png".
        QString page = open->text();
        page.remove(QStringLiteral(" settings"));
        session.save(*dialog, QStringLiteral("settings-%1.png").arg(fileNameOf(page)));
    }
    dialog->close();
}

void saveFileAccessDialog(Session& session)
{
    QAction* open = session.child<QAction>(QStringLiteral("actionDeviceFileAccess"));
    if (open == nullptr) {
        return;
    }
    // Relies on the action returning while the dialog is open. Should the dialog ever run through
    // exec(), this call would block, and saveModal() is the way to take it.
    open->trigger();
    QDialog* dialog = nullptr;
    // Found by its window title, which therefore must not change or be translated; with several
    // matches the last one is used.
    for (QDialog* candidate : session.window().findChildren<QDialog*>()) {
        dialog = candidate->windowTitle() == QLatin1String("Device File Access") ? candidate : dialog;
    }
    if (dialog == nullptr) {
        session.result.failures << QStringLiteral("no device file access dialog");
        return;
    }
    auto* files = dialog->findChild<QComboBox*>();
    if (session.waitFor([&] { return dialog->isVisible() && files != nullptr && files->count() > 0; },
                        QStringLiteral("the camera's file list"))) {
        session.save(*dialog, QStringLiteral("file-access-dialog.png"));
    }
    dialog->hide();
}

void saveWithoutCamera(Session& session)
{
    // Called for its waiting and expanding only, so that the first picture shows the tree with its
    // rows.
    moduleTree(session);
    session.save(session.window(), QStringLiteral("main-window.png"));
    saveNetworkDialog(session);
    saveModal(session, session.menuAction(QStringLiteral("About...")), QStringLiteral("AboutDialog"),
              QStringLiteral("about-dialog.png"));
}

void saveWithOneCamera(Session& session)
{
    MainWindow& window = session.window();
    // Done first, so that the search and the description are already in the one-camera picture.
    // Nothing here clears the search afterwards.
    preparePropertyDock(session);
    session.save(window, QStringLiteral("main-window-one-camera.png"), imagePatches(window, window));
    saveDocks(session);
    saveSettingsPages(session);
    saveFileAccessDialog(session);
}

void saveWithTwoCameras(Session& session)
{
    MainWindow& window = session.window();
    // Tiling resizes the views, so it comes before the wait for new frames, and the patches are
    // computed last, from the final positions.
    window.cameraWindowArea()->tileCameraSubWindows();
    freshFrames(session);
    session.save(window, QStringLiteral("main-window-two-cameras.png"), imagePatches(window, window));
}

}  // namespace

Capture captureAll(MainWindow& window, const QString& folder)
{
    Session session(window, folder);
    resetLayout(session);
    showJournalLevels(session);
    saveWithoutCamera(session);
    // The second camera is nested in the first one's success, as its picture is meant to show
    // both. A camera that does not stream ends the run early but keeps the shots taken so far.
    if (stream(session, kFirstSerial)) {
        saveWithOneCamera(session);
        if (stream(session, kSecondSerial)) {
            saveWithTwoCameras(session);
        }
    }
    return session.result;
}

}  // namespace screenshots
