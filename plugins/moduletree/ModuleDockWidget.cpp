/*
 * Shows the tree of interfaces and devices and turns selections, clicks and menu entries into
 * opening, closing and configuring cameras. The updater's JSON arrives in onDataChanged(), which
 * changes the model and then has onSelectionChanged() work out the button states again. The
 * updater and the use cases exist only after setCameraManager(), hence the null tests in the
 * handlers. View settings are loaded by the constructor and saved by the destructor, under the
 * window title.
 */
#include "ModuleDockWidget.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <exception>

#include "ModuleTreeModel.h"
#include "ModuleTreeRole.h"
#include "ModuleUpdater.h"
#include "OpenNetworkConfigDialogUseCase.h"
#include "SaveXmlUseCase.h"
#include "crumbix/log/Journal.h"
#include "framework/Settings.h"
#include "framework/StoredGroup.h"
#include "framework/ViewStates.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "ui_ModuleDockWidget.h"

namespace {

constexpr std::uint64_t kUpdateTimeoutMs = 500;
constexpr int kValueRole = 269;

QString keyOf(const QModelIndex& index)
{
    return index.data(ModuleTreeRole::KeyRole).toString();
}

bool isDeviceRow(const QModelIndex& index)
{
    return index.data(ModuleTreeRole::TypeRole).toString() == QLatin1String("device");
}

// A row without this data gives 0, which counts as not openable; the code below opens a device
// only at 1.
int accessStatusOf(const QModelIndex& index)
{
    return index.data(ModuleTreeRole::AccessStatusRole).toInt();
}

}  // namespace

ModuleDockWidget::ModuleDockWidget(QWidget* parent)
    : QDockWidget(parent), ui_(std::make_unique<Ui::ModuleDockWidget>()), model_(new ModuleTreeModel(this))
{
    ui_->setupUi(this);
    ui_->moduleTreeView->setModel(model_);
    ui_->moduleTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->moduleTreeView, &QWidget::customContextMenuRequested, this, &ModuleDockWidget::onCustomContextMenu);
    // setModel() gives the view a new selection model, so this connection must come after it.
    connect(ui_->moduleTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ModuleDockWidget::onSelectionChanged);
    // Loaded last, because the stored header state is checked against the columns that the model
    // has given the header.
    loadSettings();
}

ModuleDockWidget::~ModuleDockWidget()
{
    // Saved while the header and the check box it reads still exist.
    saveSettings();
    // A running network job resumes the updates when it ends, so the dialog goes first; the
    // updater's running job ends before the model goes.
    delete networkConfigUseCase_;
    delete updater_;
}

void ModuleDockWidget::setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& cameraManager)
{
    cameraManager_ = cameraManager;
    updater_ = new ModuleUpdater(cameraManager_, this);
    // The callback is how the network jobs hold back the updates while they run.
    networkConfigUseCase_ =
        new OpenNetworkConfigDialogUseCase(cameraManager_, this, [this](bool paused) { setUpdatesPaused(paused); });
    saveXmlUseCase_ = new SaveXmlUseCase(cameraManager_, this);
    connect(cameraManager_.get(), &liblumeyard::CameraManager::cameraSelected, this,
            &ModuleDockWidget::onCameraSelected);
    connect(cameraManager_.get(), &liblumeyard::CameraManager::cameraRemoved, this, &ModuleDockWidget::startFullUpdate);
    // Closing runs on a pool thread: delivered queued to the dock.
    connect(&cameraManager_->deviceManager(), &liblumeyard::DeviceManager::deviceClosed, this,
            &ModuleDockWidget::startFullUpdate);
    connect(updater_, &ModuleUpdater::dataChanged, this, &ModuleDockWidget::onDataChanged);
}

void ModuleDockWidget::setUpdatesPaused(bool paused)
{
    if (updater_ != nullptr)
        updater_->setPaused(paused);
}

void ModuleDockWidget::startFullUpdate()
{
    if (updater_ != nullptr)
        updater_->startUpdate(kUpdateTimeoutMs);
    // Works out the buttons at once, as the camera manager may have gained or lost a camera while
    // the rows still show the old state.
    onSelectionChanged();
}

void ModuleDockWidget::onCameraSelected(const QString& key)
{
    // Selecting a row selects its camera, which can come back here as a signal; a current row that
    // already has the key ends the round trip.
    if (keyOf(ui_->moduleTreeView->currentIndex()) == key)
        return;
    const QModelIndex index = model_->indexOfKey(key);
    if (index.isValid()) {
        // One row at a time: the buttons act on the first selected row.
        ui_->moduleTreeView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

QModelIndex ModuleDockWidget::selectedIndex() const
{
    // A selected row contributes an index for each of its columns; the first one stands for the
    // row.
    const QModelIndexList selected = ui_->moduleTreeView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void ModuleDockWidget::onSelectionChanged(QItemSelection, QItemSelection)
{
    const QModelIndex index = selectedIndex();
    if (!index.isValid()) {
        // Both signals carry true for "disabled", so an empty selection switches opening and
        // closing off.
        emit disableOpenButtons(true);
        emit disableCloseButton(true);
        return;
    }
    const QString key = keyOf(index);
    const int accessStatus = accessStatusOf(index);
    // Opening depends on the reported status, closing on whether this program holds the camera. A
    // device that is in use elsewhere, with a status other than 1, therefore has both disabled.
    emit disableOpenButtons(accessStatus != 1);
    emit disableCloseButton(cameraManager_ == nullptr || !cameraManager_->hasCamera(key));
    // An open camera's row makes it the current camera; the proxy ignores other keys.
    if (accessStatus != 1 && camera_ != nullptr && camera_->key() != key)
        camera_->selectCamera(key);
}

// True means that the camera manager has taken the camera, and callers start the acquisition only
// on that result. Rows that are not devices are refused here, so callers need not test for them.
bool ModuleDockWidget::openDevice(const QModelIndex& index)
{
    if (cameraManager_ == nullptr || !isDeviceRow(index))
        return false;
    const QString key = keyOf(index);
    if (!cameraManager_->addCamera(key))
        return false;
    if (camera_ != nullptr)
        camera_->selectCamera(key);
    // The updater is created along with the camera manager, so the null test above covers both.
    updater_->startDeviceAccessStatusUpdate();
    onSelectionChanged();
    return true;
}

void ModuleDockWidget::startAcquisition(const QModelIndex& index)
{
    if (camera_ == nullptr || !isDeviceRow(index))
        return;
    const QString key = keyOf(index);
    camera_->selectCamera(key);
    // The proxy may have kept its former camera. Without this test the mode and the start below
    // would go to that one.
    if (camera_->key() != key)
        return;
    // The mode has to be set before the start, or the acquisition would run in whatever mode the
    // camera was left in.
    camera_->setData(QStringLiteral("AcquisitionMode"), QStringLiteral("Continuous"), kValueRole);
    camera_->setData(QStringLiteral("AcquisitionStart"), QVariant(), kValueRole);
}

void ModuleDockWidget::openSelectedDevice()
{
    const QModelIndex index = selectedIndex();
    if (index.isValid() && accessStatusOf(index) == 1)
        openDevice(index);
}

void ModuleDockWidget::openSelectedDeviceFreerun()
{
    const QModelIndex index = selectedIndex();
    // The order of the conditions matters: openDevice() has a lasting effect and runs only for a
    // row that may be opened.
    if (index.isValid() && accessStatusOf(index) == 1 && openDevice(index))
        startAcquisition(index);
}

void ModuleDockWidget::closeSelectedDevice()
{
    const QModelIndex index = selectedIndex();
    if (cameraManager_ == nullptr || !index.isValid() || !isDeviceRow(index))
        return;
    // This only requests the closing, so the camera may still count as open in the calls below.
    // The signals for a removed camera and a closed device start a full update afterwards.
    cameraManager_->requestAsyncRemoval(keyOf(index));
    updater_->startDeviceAccessStatusUpdate();
    onSelectionChanged();
}

void ModuleDockWidget::on_moduleTreeView_doubleClicked(QModelIndex index)
{
    if (!isDeviceRow(index))
        return;
    // Status 1 comes first: such a device is opened even if its address is marked invalid. The
    // network dialog is offered for an invalid address only when the device cannot be opened this
    // way.
    if (accessStatusOf(index) == 1) {
        if (openDevice(index))
            startAcquisition(index);
    } else if (index.data(ModuleTreeRole::GevIpInvalidRole).toBool() && offersNetworkConfiguration(index)) {
        openNetworkConfiguration(keyOf(index));
    }
}

void ModuleDockWidget::on_pushButtonForceUpdate_clicked()
{
    startFullUpdate();
}

void ModuleDockWidget::on_checkBoxAutoUpdate_clicked(bool checked)
{
    // setChecked() emits no clicked signal, so a state restored by loadSettings() does not pass
    // through here; showEvent() hands it to the updater.
    if (updater_ != nullptr)
        updater_->setAutoUpdate(checked);
}

void ModuleDockWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5 && updater_ != nullptr)
        updater_->startUpdate(kUpdateTimeoutMs);
    // Accepts all keys, not just F5, so none that arrives here travels on to the parent widget.
    event->accept();
}

void ModuleDockWidget::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    // Automatic updates run only while the dock is visible. Hiding it leaves the check box alone,
    // so its state can be applied again here.
    if (updater_ != nullptr)
        updater_->setAutoUpdate(ui_->checkBoxAutoUpdate->isChecked());
}

void ModuleDockWidget::hideEvent(QHideEvent* event)
{
    QDockWidget::hideEvent(event);
    if (updater_ != nullptr)
        updater_->setAutoUpdate(false);
}

void ModuleDockWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
    QDockWidget::changeEvent(event);
}

void ModuleDockWidget::onDataChanged(QJsonObject json)
{
    // Statuses change only the rows they name, while a module list goes to the whole model. If a
    // message held both, only the statuses would be used.
    if (json.contains(QLatin1String("deviceAccessStatus"))) {
        for (const QJsonValue& entry : json.value(QLatin1String("deviceAccessStatus")).toArray()) {
            const QJsonObject status = entry.toObject();
            const QModelIndex index = model_->indexOfKey(status.value(QLatin1String("key")).toString());
            model_->setData(index, status, ModuleTreeRole::AccessStatusRole);
        }
    } else if (json.contains(QLatin1String("modules"))) {
        onModulesChanged(json.value(QLatin1String("modules")).toObject());
    }
    // Either kind of change can alter the selected row's status or remove the row, so the buttons
    // are worked out again.
    onSelectionChanged();
}

void ModuleDockWidget::onModulesChanged(const QJsonObject& modules)
{
    model_->updateFromJson(modules);
    const QJsonArray devs = modules.value(QLatin1String("devs")).toArray();
    QItemSelectionModel* selection = ui_->moduleTreeView->selectionModel();
    // A single device is selected for the user, but only while nothing is selected, so an existing
    // choice stays.
    if (devs.size() == 1 && !selection->hasSelection()) {
        const QModelIndex index = model_->indexOfKey(devs.first().toObject().value(QLatin1String("key")).toString());
        if (index.isValid())
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Expanded before the columns are measured, because rows in collapsed branches do not count
    // towards a column's width. widenToFirstColumn() then relies on the measured first column.
    ui_->moduleTreeView->expandAll();
    for (int column = 0; column < model_->columnCount(); ++column)
        ui_->moduleTreeView->resizeColumnToContents(column);
    widenToFirstColumn();
}

// On a first start the dock's column is as narrow as a bare tree view, which cuts every camera's
// name; as cameras are listed it grows to their column, up to half the window, until the user
// narrows it. A width the user has chosen comes back with the saved layout instead.
void ModuleDockWidget::widenToFirstColumn()
{
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    if (!fitToRows_ || window == nullptr || isFloating() || model_->rowCount() == 0)
        return;
    // Interface rows alone do not widen the dock. The search is recursive, as devices may lie
    // below the top level, and stops at the first hit.
    const bool devicesListed = !model_
                                    ->match(model_->index(0, 0), ModuleTreeRole::TypeRole, QStringLiteral("device"), 1,
                                            Qt::MatchExactly | Qt::MatchRecursive)
                                    .isEmpty();
    if (!devicesListed)
        return;
    // More than two pixels below the width last asked for counts as narrowed by the user and ends
    // the fitting for good. After asking for 400, a width of 398 still passes and 397 does not.
    if (askedWidth_ > 0 && width() < askedWidth_ - 2) {
        fitToRows_ = false;
        return;
    }
    const QTreeView* tree = ui_->moduleTreeView;
    // The dock's width less the viewport's is what surrounds the rows, such as frames and a scroll
    // bar. A dock of 250 with a viewport of 230 and a first column of 300 needs 320; in a window
    // of 1000 that stays below the limit of 500.
    const int needed = width() - tree->viewport()->width() + tree->columnWidth(0);
    const int target = qMin(needed, window->width() / 2);
    // The dock only ever grows here; a wider one keeps its width.
    if (target > width()) {
        window->resizeDocks({this}, {target}, Qt::Horizontal);
        askedWidth_ = target;
    }
}

// The row under pos decides which entries appear, while the actions work on the row selected at
// the time they are triggered. The menu is returned without being shown, and the caller deletes
// it.
QMenu* ModuleDockWidget::createContextMenu(const QPoint& pos)
{
    auto* menu = new QMenu(this);
    const QModelIndex row = ui_->moduleTreeView->indexAt(pos);
    auto addSave = [&](const QString& text, bool remote) {
        QAction* action = menu->addAction(text);
        action->setStatusTip(text);
        // The flag is captured by value because the action fires after this function has returned;
        // addSave itself may capture by reference, as it is called only in here.
        connect(action, &QAction::triggered, this, [this, remote] { saveXml(selectedIndex(), remote); });
    };
    if (row.isValid() && isDeviceRow(row)) {
        const QString key = keyOf(row);
        // Polling needs a camera that is open here and network configuration one that is not, so a
        // menu never holds both entries.
        if (cameraManager_ != nullptr && cameraManager_->hasCamera(key)) {
            QAction* polling = menu->addAction(tr("Disable polling"));
            polling->setStatusTip(tr("Disable polling"));
            polling->setCheckable(true);
            liblumeyard::CameraInterface* camera = cameraManager_->camera(key);
            polling->setChecked(camera != nullptr && camera->isPollingDisabled());
            connect(polling, &QAction::triggered, this, [this] {
                // Looked up again rather than kept from above, since the camera may have been
                // closed while the menu was open.
                liblumeyard::CameraInterface* selected = cameraManager_->camera(keyOf(selectedIndex()));
                if (selected != nullptr)
                    selected->setPollingDisabled(!selected->isPollingDisabled());
            });
        }
        if (offersNetworkConfiguration(row)) {
            QAction* network = menu->addAction(tr("Open device network configuration"));
            network->setStatusTip(tr("Open the network configuration dialog for this device"));
            connect(network, &QAction::triggered, this, [this] { openNetworkConfiguration(keyOf(selectedIndex())); });
        }
        if (!row.data(ModuleTreeRole::GevIpInvalidRole).toBool()) {
            addSave(tr("Save remote XML"), true);
            addSave(tr("Save XML"), false);
        }
    } else {
        // Also reached for a click on empty space; saveXml() then does nothing unless a row is
        // selected.
        addSave(tr("Save XML"), false);
    }
    return menu;
}

void ModuleDockWidget::onCustomContextMenu(QPoint pos)
{
    QMenu* menu = createContextMenu(pos);
    // The position is relative to the viewport, as indexAt() expects too, so it must be mapped
    // from there and not from the dock.
    menu->exec(ui_->moduleTreeView->viewport()->mapToGlobal(pos));
    delete menu;
}

// A GigE device that this program does not hold open: the dialog's jobs open it themselves.
bool ModuleDockWidget::offersNetworkConfiguration(const QModelIndex& row) const
{
    const int accessStatus = accessStatusOf(row);
    const bool gev = row.data(ModuleTreeRole::TlTypeRole).toString().toLower() == QLatin1String("gev");
    const bool openHere = cameraManager_ != nullptr && cameraManager_->hasCamera(keyOf(row));
    // Wider than the test for opening: status 3 also qualifies, though the open actions refuse it.
    return (accessStatus == 1 || accessStatus == 3) && gev && !openHere;
}

void ModuleDockWidget::openNetworkConfiguration(const QString& key)
{
    if (networkConfigUseCase_ != nullptr)
        networkConfigUseCase_->openNetworkConfigDialog(key);
}

void ModuleDockWidget::saveXml(const QModelIndex& index, bool remote)
{
    if (saveXmlUseCase_ == nullptr || !index.isValid())
        return;
    // Reported here rather than left to the event loop: an exception must not cross a slot.
    try {
        saveXmlUseCase_->saveXml(index.data(ModuleTreeRole::TypeRole).toString(), keyOf(index).toStdString(), remote);
    } catch (const std::exception& e) {
        crumbix::log::Journal::Instance().Log(e.what(), {}, {}, {}, crumbix::log::Level::Error, 0);
        // The text goes to the journal and to the user, so a failed save is noticed even when the
        // log is not in view.
        saveXmlUseCase_->showFailure(QString::fromUtf8(e.what()));
    }
}

void ModuleDockWidget::loadSettings()
{
    const StoredGroup stored(windowTitle());
    const QString geometryKey = QStringLiteral("geometry");
    const QByteArray geometry = stored.viewState(geometryKey, viewstates::geometryFits);
    // Bytes can pass the check above and still be turned down by restoreGeometry(); both steps
    // must succeed for the value to count as usable.
    if (!geometry.isEmpty() && !restoreGeometry(geometry)) {
        stored.refuse(geometryKey);
    }
    const QString headerKey = QStringLiteral("headerState");
    QHeaderView* header = ui_->moduleTreeView->header();
    // A header state fits only the column count and orientation it was saved with, so it is
    // compared with the present header before it is restored.
    const QByteArray headerState = stored.viewState(headerKey, [header](const QByteArray& bytes) {
        return viewstates::headerStateFits(bytes, header->count(), header->orientation());
    });
    // Without a usable stored layout the columns fit their rows, as on a first start.
    fitToRows_ = headerState.isEmpty() || !header->restoreState(headerState);
    // Only a state that was there and failed is refused; a missing one is the ordinary first
    // start.
    if (fitToRows_ && !headerState.isEmpty()) {
        stored.refuse(headerKey);
    }
    const QString autoUpdateKey = QStringLiteral("autoUpdate");
    // Without a stored value, the check box and the button keep the state the form gave them.
    if (stored.contains(autoUpdateKey)) {
        const bool autoUpdate = stored.boolean(autoUpdateKey, ui_->checkBoxAutoUpdate->isChecked());
        // Updating by hand is switched off while the automatic update is on.
        ui_->pushButtonForceUpdate->setDisabled(autoUpdate);
        ui_->checkBoxAutoUpdate->setChecked(autoUpdate);
    }
}

void ModuleDockWidget::saveSettings() const
{
    // The keys must stay the same as in loadSettings(), or the stored values are no longer found.
    QMap<QString, QVariant> values;
    values.insert(QStringLiteral("geometry"), saveGeometry());
    values.insert(QStringLiteral("headerState"), ui_->moduleTreeView->header()->saveState());
    values.insert(QStringLiteral("autoUpdate"), ui_->checkBoxAutoUpdate->isChecked());
    Settings::instance().setValues(windowTitle(), values);
}
