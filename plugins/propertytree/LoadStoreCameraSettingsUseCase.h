// Stores the selected camera's settings into a ".cset" file and loads one back, one job at a
// time on the global thread pool, with a modal progress dialog and the outcome in the journal.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <string>

#include "SettingsFileDialogs.h"
#include "liblumeyard/SeverableLink.h"
#include "liblumeyard/UseCaseController.h"

class QDialog;
class QLabel;
class QWidget;

namespace kestrel::core {
class NodeMap;
}

namespace liblumeyard {
class AcquisitionControllerLink;
class CameraManager;
class Device;
class Features;
}  // namespace liblumeyard

// Carries progress texts from the pool thread to the progress dialog.
class MessageSignalProvider : public QObject {
    Q_OBJECT
signals:
    void messageChanged(QString message);
};

// What a running job shares with the use case. The job may outlive the camera and the use
// case: its texts reach the dialog only while the use case lives, and it restarts nothing
// on a camera that has gone.
class SettingsJobLink : public liblumeyard::SeverableLink<MessageSignalProvider> {
public:
    using SeverableLink::SeverableLink;
    void post(const QString& message);
    void markCameraGone() { cameraGone_ = true; }
    bool isCameraGone() const { return cameraGone_; }

private:
    std::atomic<bool> cameraGone_{false};
};

class LoadStoreCameraSettingsUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    static constexpr const char* kSuffix = ".cset";

    struct Task {
        std::shared_ptr<kestrel::core::NodeMap> nodeMap;
        // Held for the job: the device and its node maps outlive a removal of the camera.
        std::shared_ptr<liblumeyard::Device> device;
        // Finds nothing once the camera's controller has gone.
        std::shared_ptr<liblumeyard::AcquisitionControllerLink> controller;
        QString cameraKey;
        std::string cameraLabel;
        std::string filePath;
        int mode = 0;
    };

    // What a job tells the user at its end: nothing, a note on a load that worked, or why it
    // failed.
    struct Outcome {
        QString text;
        bool failed = false;
    };

    explicit LoadStoreCameraSettingsUseCase(QWidget* parent);
    ~LoadStoreCameraSettingsUseCase() override;

    void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& manager);
    // Takes ownership; the default shows Qt's own dialogs.
    void setDialogs(std::unique_ptr<SettingsFileDialogs> dialogs);
    bool checkAvailability(const QString& key, std::string& reason);
    // From the request, while the job waits for the edits made before it too, to its end.
    bool isRunning() const { return !jobKey_.isNull() || !watcher_.isFinished(); }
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
    void launch(const Task& task);
    liblumeyard::Features* remoteTree(const QString& key) const;
    static Outcome runTask(const Task& task, SettingsJobLink& link);

    std::shared_ptr<liblumeyard::CameraManager> manager_;
    QWidget* parentWidget_;
    QFutureWatcher<Outcome> watcher_;
    QString filter_;
    QString documents_;
    MessageSignalProvider messages_;
    QDialog* progress_;
    QLabel* label_;
    std::unique_ptr<SettingsFileDialogs> dialogs_;
    // The camera the running job works on; the GUI thread's copy.
    QString jobKey_;
    int jobMode_ = 0;
    std::shared_ptr<SettingsJobLink> job_;
    // The tree whose edits the job keeps its place among, and whether the job left its place.
    QPointer<liblumeyard::Features> jobTree_;
    bool launched_ = false;
};
