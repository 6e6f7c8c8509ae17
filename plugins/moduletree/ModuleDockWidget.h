// The "Cameras" dock: the module tree, from which cameras are opened, started and closed.
#pragma once

#include <QDockWidget>
#include <QItemSelection>
#include <QJsonObject>
#include <QModelIndex>
#include <memory>

class ModuleTreeModel;
class ModuleUpdater;
class OpenNetworkConfigDialogUseCase;
class QMenu;
class SaveXmlUseCase;

namespace liblumeyard {
class CameraManager;
class CameraProxy;
}  // namespace liblumeyard

namespace Ui {
class ModuleDockWidget;
}

class ModuleDockWidget : public QDockWidget {
    Q_OBJECT
public:
    explicit ModuleDockWidget(QWidget* parent = nullptr);
    ~ModuleDockWidget() override;

    // Called once, after construction; creates the updater and the use cases.
    void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& cameraManager);
    void setCamera(liblumeyard::CameraProxy* camera) { camera_ = camera; }
    // Callable from the network configuration jobs' pool threads.
    void setUpdatesPaused(bool paused);

    ModuleTreeModel* model() const { return model_; }
    ModuleUpdater* updater() const { return updater_; }
    SaveXmlUseCase* saveXmlUseCase() const { return saveXmlUseCase_; }
    OpenNetworkConfigDialogUseCase* networkConfigUseCase() const { return networkConfigUseCase_; }
    // The context menu for a position in the tree view's coordinates, parented to the dock.
    QMenu* createContextMenu(const QPoint& pos);

signals:
    void disableOpenButtons(bool disable);
    void disableCloseButton(bool disable);

public slots:
    void openSelectedDevice();
    void openSelectedDeviceFreerun();
    void closeSelectedDevice();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_checkBoxAutoUpdate_clicked(bool checked);
    void on_pushButtonForceUpdate_clicked();
    void on_moduleTreeView_doubleClicked(QModelIndex index);
    void onDataChanged(QJsonObject json);
    void onCustomContextMenu(QPoint pos);
    void onSelectionChanged(QItemSelection selected = {}, QItemSelection deselected = {});

private:
    QModelIndex selectedIndex() const;
    bool openDevice(const QModelIndex& index);
    void startAcquisition(const QModelIndex& index);
    void onModulesChanged(const QJsonObject& json);
    void onCameraSelected(const QString& key);
    void startFullUpdate();
    void saveXml(const QModelIndex& index, bool remote);
    bool offersNetworkConfiguration(const QModelIndex& row) const;
    void openNetworkConfiguration(const QString& key);
    void loadSettings();
    void saveSettings() const;
    void widenToFirstColumn();

    std::unique_ptr<Ui::ModuleDockWidget> ui_;
    ModuleTreeModel* model_;
    ModuleUpdater* updater_ = nullptr;
    SaveXmlUseCase* saveXmlUseCase_ = nullptr;
    OpenNetworkConfigDialogUseCase* networkConfigUseCase_ = nullptr;
    liblumeyard::CameraProxy* camera_ = nullptr;
    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    // A first start's fitting of the dock to its rows, and the width it last asked for.
    bool fitToRows_ = false;
    int askedWidth_ = 0;
};
