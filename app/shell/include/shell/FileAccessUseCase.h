// The "Device File Access" dialog: copies files between the host and the selected camera's
// file system, or deletes a camera file, one operation at a time on the global pool.
#pragma once
#include <QFutureWatcher>
#include <QString>
#include <functional>
#include <liblumeyard/SeverableLink.h>
#include <liblumeyard/UseCaseController.h>
#include <memory>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;

namespace liblumeyard {
class CameraInterface;
class Device;
class NodeComboBox;
}  // namespace liblumeyard

class FileAccessUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    // The selected camera's device, taken on the GUI thread when an operation starts and held
    // by that operation until it ends, so that a camera switch or removal cannot redirect or
    // free the transfer.
    using DeviceResolver = std::function<std::shared_ptr<liblumeyard::Device>()>;
    // Host file dialogs; the defaults call the toolkit's.
    struct FileDialogs {
        std::function<QString(const QString& caption, const QString& folder)> open;
        std::function<QString(const QString& caption, const QString& folder)> save;
    };

    FileAccessUseCase(liblumeyard::CameraInterface* camera, QWidget* parent, DeviceResolver resolveDevice = {});
    ~FileAccessUseCase() override;

    void showDialog();
    bool isBusy() const;
    // Lets a caller wait for the running operation with its own bound.
    void waitForOperation();
    // Asks a running upload or download to stop before its next chunk (a stopped one is
    // journalled), then calls `ended` on the GUI thread, never from within this call: once the
    // operation is over, or after boundMs when it holds its own device, which then outlives the
    // removal of its camera.
    void stopOperation(int boundMs, std::function<void()> ended);
    QDialog* dialog() const { return dialog_; }
    void setFileDialogs(FileDialogs dialogs) { fileDialogs_ = std::move(dialogs); }

    QString fileSelectorValue(const QString& featureName, const QString& displayText) const;
    void resetStatus();

signals:
    void fileOperationProgressChanged(float progressPercentage);

private slots:
    void onFromDiskButtonPressed();
    void onToDiskButtonPressed();
    void onDeleteButtonPressed();

private:
    struct Operation;
    void setupDialog(QWidget* parent);
    void start(std::shared_ptr<Operation> operation, std::function<QString()> task, const QString& status);
    std::shared_ptr<Operation> takeOperation(const QString& hostPath);
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onFinished();
    void onProgress(float percent);
    std::function<void(float)> progressReport() const;
    void applyCameraState(liblumeyard::CameraInterface* camera);

    liblumeyard::CameraInterface* camera_;
    DeviceResolver resolveDevice_;
    FileDialogs fileDialogs_;
    QDialog* dialog_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    liblumeyard::NodeComboBox* fileComboBox_ = nullptr;
    QPushButton* fromDiskButton_ = nullptr;
    QPushButton* toDiskButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QTextEdit* statusText_ = nullptr;
    QFutureWatcher<QString> watcher_;
    // Held while an operation runs.
    std::shared_ptr<Operation> running_;
    std::shared_ptr<liblumeyard::SeverableLink<FileAccessUseCase>> link_;
};
