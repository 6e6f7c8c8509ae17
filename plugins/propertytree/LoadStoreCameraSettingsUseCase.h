// Stores the selected camera's settings into a ".cset" file and loads one back, one job at a
// time on the global thread pool, with a modal progress dialog and the outcome in the journal.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "SettingsFileDialogs.h"
#include "liblumeyard/UseCaseController.h"

class QDialog;
class QLabel;
class QWidget;

namespace kestrel::core {
class NodeMap;
}

namespace liblumeyard {
class AcquisitionController;
class CameraManager;
class Device;
}  // namespace liblumeyard

// Carries progress texts from the pool thread to the progress dialog.
class MessageSignalProvider : public QObject {
    Q_OBJECT
signals:
    void messageChanged(QString message);
};

class LoadStoreCameraSettingsUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    static constexpr const char* kSuffix = ".cset";

    struct Task {
        std::shared_ptr<kestrel::core::NodeMap> nodeMap;
        // Held for the job: the device and its node maps outlive a removal of the camera.
        std::shared_ptr<liblumeyard::Device> device;
        liblumeyard::AcquisitionController* controller = nullptr;
        QString cameraKey;
        std::string cameraLabel;
        std::string filePath;
        int mode = 0;
    };

    explicit LoadStoreCameraSettingsUseCase(QWidget* parent);
    ~LoadStoreCameraSettingsUseCase() override;

    void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& manager);
    // Takes ownership; the default shows Qt's own dialogs.
    void setDialogs(std::unique_ptr<SettingsFileDialogs> dialogs);
    bool checkAvailability(const QString& key, std::string& reason);
    bool isRunning() const { return !watcher_.isFinished(); }
    QDialog* progressDialog() const { return progress_; }
    QString progressText() const;

    static QString modeName(int mode);

public slots:
    void saveCameraSettings();
    void loadCameraSettings();

signals:
    // After the end of a job, on the GUI thread.
    void finished();

private slots:
    void onCameraAboutToBeRemoved(QString key);
    void onJobFinished();

private:
    void request(int mode);
    void startTask(const Task& task);
    void runTask(const Task& task);

    std::shared_ptr<liblumeyard::CameraManager> manager_;
    QWidget* parentWidget_;
    QFutureWatcher<void> watcher_;
    QString filter_;
    QString documents_;
    MessageSignalProvider messages_;
    QDialog* progress_;
    QLabel* label_;
    std::unique_ptr<SettingsFileDialogs> dialogs_;
    // The camera the running job works on; the GUI thread's copy.
    QString jobKey_;
};
