/*
 * Lets the user copy a file from disk to the camera, copy one back or delete one on the camera,
 * from a small modeless dialog. A button press gathers its inputs into an Operation on the GUI
 * thread, and start() runs the work on the global thread pool. The worker turns success or failure
 * into one text, which comes back through watcher_ to onFinished(). While it runs, running_ holds
 * the operation and the dialog is disabled, so a second one cannot be started from the buttons.
 * Progress takes another way, through link_ and a signal, because a transfer with a device of its
 * own may outlive this object.
 */
#include "shell/FileAccessUseCase.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>
#include <cmath>
#include <crumbix/log/Journal.h>
#include <exception>
#include <liblumeyard/CameraFiles.h>
#include <liblumeyard/CameraInterface.h>
#include <liblumeyard/CameraProxy.h>
#include <liblumeyard/Device.h>
#include <liblumeyard/DeviceFile.h>
#include <liblumeyard/EnumerationFeatureUseCase.h>
#include <liblumeyard/NodeComboBox.h>

namespace {

const QString kFileSelector = QStringLiteral("FileSelector");
// Both the dialog's state after a selection and its state after an operation depend on whether the
// camera has this feature.
const QString kFileAccessControl = QStringLiteral("FileAccessControl");
// Data roles under which fileSelectorValue() reads two lists that are matched by position.
constexpr int kSymbolicEntriesRole = 279;
constexpr int kDisplayEntriesRole = 283;
// A transfer asked to stop ends before its next chunk; the end of the dialog waits for no
// longer than this for it, and one still held by its camera ends later against the device it holds.
constexpr int kEndWaitMs = 2000;

// A stopped transfer may leave a camera file half written: the journal keeps what the status
// text shows, also once the dialog is gone.
QString journalled(const QString& text, const QString& serialNumber)
{
    // Returns the text unchanged, so a caller can log and report in one expression. The handlers
    // that call this run on the worker thread.
    crumbix::log::Journal::Instance().Log(text.toStdString(), "[" + serialNumber.toStdString() + "]", "", "",
                                          crumbix::log::Level::Warning, 0);
    return text;
}

// A write that failed after the camera file was emptied says what the file holds now, and a
// camera that no longer answers is named rather than the register that failed.
QString incomplete(const QString& subject, const kestrel_common::TransferIncomplete& error, bool lost,
                   const QString& serialNumber)
{
    // The caller decides `lost`, because the device can know of the loss when the error does not.
    const QString cause =
        lost ? QStringLiteral("The camera %1 was lost.").arg(serialNumber) : QString::fromLocal8Bit(error.what());
    // The count is what the camera acknowledged; a chunk it was given and never answered for may
    // be in the file too.
    const QString unconfirmed =
        error.unconfirmed() > 0
            ? QStringLiteral("; whether it also holds the %1 bytes after them is unknown").arg(error.unconfirmed())
            : QString();
    // The arg() calls bind to the literal alone, so a path in `subject` that contains a percent
    // sign is not filled in. With 4096 of 10000 bytes acknowledged and 1024 unconfirmed, the text
    // ends "(4096 of 10000 bytes written; whether it also holds the 1024 bytes after them is
    // unknown)."
    return journalled(subject + QStringLiteral("' failed! [Error: %1] The camera file is incomplete (%2 of %3 bytes "
                                               "written%4).")
                                    .arg(cause)
                                    .arg(error.written())
                                    .arg(error.total())
                                    .arg(unconfirmed),
                      serialNumber);
}

// `cancelled` gives the text of a transfer stopped on request, `cut` that of a write that failed
// after the camera file was opened, `lost` that of a read from a camera that is gone.
QString runReported(const QString& subject, const std::function<void()>& operation,
                    const std::function<QString()>& cancelled = {},
                    const std::function<QString(const kestrel_common::TransferIncomplete&)>& cut = {},
                    const std::function<QString()>& lost = {})
{
    // Whatever operation() throws becomes a text here, so the future has a result for onFinished()
    // to show. `subject` ends inside an open quotation mark, which is why the texts added to it
    // start with the closing one.
    try {
        operation();
        return subject + QStringLiteral("' successful.");
    } catch (const std::exception& error) {
        // A handler that was left out is an empty function and tests false, so its error falls
        // through to the general text below. The delete operation passes none and relies on this.
        if (cancelled && dynamic_cast<const kestrel_common::TransferCancelled*>(&error) != nullptr) {
            return cancelled();
        }
        if (lost && dynamic_cast<const kestrel_common::TransferLost*>(&error) != nullptr) {
            return lost();
        }
        if (const auto* written = dynamic_cast<const kestrel_common::TransferIncomplete*>(&error); cut && written) {
            return cut(*written);
        }
        return subject + QStringLiteral("' failed! [Error: ") + QString::fromLocal8Bit(error.what()) +
               QStringLiteral("]");
    } catch (...) {
        return subject + QStringLiteral("' failed! [Error: Unexpected error occurred!]");
    }
}

// A pointer alone does not mean a camera: the proxy exists without a selection too, and its empty
// key tells the difference.
bool isPresent(liblumeyard::CameraInterface* camera)
{
    return camera != nullptr && !camera->key().isEmpty();
}

}  // namespace

// What one operation works on, fixed on the GUI thread before it starts.
struct FileAccessUseCase::Operation {
    liblumeyard::CameraInterface* camera = nullptr;  // used only without a device resolver
    // Shared, so the device lives as long as the task, even when its camera is removed meanwhile.
    // It is null when the resolver found no camera.
    std::shared_ptr<liblumeyard::Device> device;
    // Tells that a resolver was given, not that it found a device. With a null device the work
    // still goes to the device functions and does not fall back to the borrowed camera.
    bool useDevice = false;
    QString hostPath;
    QString displayText;
    // The symbolic name of the file, empty when the shown text matches no entry.
    QString deviceFile;
    QString serialNumber;
    // Set on the GUI thread while the worker may be reading it, hence atomic.
    std::atomic<bool> cancel{false};
};

FileAccessUseCase::FileAccessUseCase(liblumeyard::CameraInterface* camera, QWidget* parent,
                                     DeviceResolver resolveDevice)
    : liblumeyard::UseCaseController(nullptr),
      camera_(camera),
      resolveDevice_(std::move(resolveDevice)),
      link_(std::make_shared<liblumeyard::SeverableLink<FileAccessUseCase>>(this))
{
    // The file dialogs are held as functions and so can be replaced. An empty path from either one
    // means that the user dismissed it, and nothing is started.
    fileDialogs_.open = [](const QString& caption, const QString& folder) {
        return QFileDialog::getOpenFileName(nullptr, caption, folder);
    };
    fileDialogs_.save = [](const QString& caption, const QString& folder) {
        return QFileDialog::getSaveFileName(nullptr, caption, folder);
    };
    setupDialog(parent);
    // Only a proxy can announce another selected camera; with any other camera the dialog keeps
    // the state it has.
    if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera_)) {
        connect(proxy, &liblumeyard::CameraProxy::cameraChanged, this, &FileAccessUseCase::onCameraChanged);
    }
    // onFinished() is connected here, long before stopOperation() adds its queued slot to the same
    // signal. So the result is shown and running_ is released before the caller of stopOperation()
    // is told.
    connect(&watcher_, &QFutureWatcher<QString>::finished, this, &FileAccessUseCase::onFinished);
    // The signal is emitted on a pool thread. The automatic connection queues the slot to this
    // object's thread, the one that may touch the progress bar.
    connect(this, &FileAccessUseCase::fileOperationProgressChanged, this, &FileAccessUseCase::onProgress);
    connect(dialog_, &QDialog::finished, this, &FileAccessUseCase::resetStatus);
    // Only the user's choice of a file: the camera's own change of the entries (a loss, a
    // return) must not wipe the report of the operation that just ended.
    connect(fileComboBox_, qOverload<int>(&QComboBox::activated), this, &FileAccessUseCase::resetStatus);
    connect(fromDiskButton_, &QPushButton::pressed, this, &FileAccessUseCase::onFromDiskButtonPressed);
    connect(toDiskButton_, &QPushButton::pressed, this, &FileAccessUseCase::onToDiskButtonPressed);
    connect(deleteButton_, &QPushButton::pressed, this, &FileAccessUseCase::onDeleteButtonPressed);
}

FileAccessUseCase::~FileAccessUseCase()
{
    // The link is cut before anything else, because a transfer that goes on after this destructor
    // still reports its progress through it.
    link_->sever();
    if (!running_) {
        return;
    }
    // Only an operation with its own device is given this flag. One on the borrowed camera does
    // not see it, so the wait below lasts until that operation is done.
    running_->cancel = true;
    // Without a device of its own the operation works on the borrowed camera, which it may not outlive.
    if (!running_->useDevice) {
        watcher_.waitForFinished();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // The future, not the watcher: without the event loop the watcher never hears of its end.
    while (!watcher_.future().isFinished() && waited.elapsed() < kEndWaitMs) {
        // Serves as a short sleep that ends early once the pool is idle. The pool is shared with
        // other work, so the loop asks the future and not the pool; at 10 ms a round it makes
        // about 200 rounds before it gives up.
        QThreadPool::globalInstance()->waitForDone(10);
    }
}

void FileAccessUseCase::setupDialog(QWidget* parent)
{
    dialog_ = new QDialog(parent);
    dialog_->setWindowTitle(QStringLiteral("Device File Access"));
    dialog_->setWindowFlags(dialog_->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog_->setModal(false);
    auto* layout = new QGridLayout(dialog_);
    layout->setSpacing(10);
    fileLabel_ = new QLabel(QStringLiteral("Device-File:"), dialog_);
    fileComboBox_ = new liblumeyard::NodeComboBox(dialog_);
    // The use case fills the box from the camera's file selector, so the entries follow the camera
    // without code here.
    fileComboBox_->setUseCase(new liblumeyard::EnumerationFeatureUseCase(camera_, kFileSelector, this));
    // The file names arrive after the dialog is first shown; the box grows to show them whole.
    fileComboBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fromDiskButton_ = new QPushButton(QStringLiteral("From Disk"), dialog_);
    toDiskButton_ = new QPushButton(QStringLiteral("To Disk"), dialog_);
    deleteButton_ = new QPushButton(QStringLiteral("Delete"), dialog_);
    progressLabel_ = new QLabel(QStringLiteral("Progress:"), dialog_);
    progressBar_ = new QProgressBar(dialog_);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    statusLabel_ = new QLabel(QStringLiteral("Status:"), dialog_);
    statusText_ = new QTextEdit(dialog_);
    statusText_->setReadOnly(true);
    statusText_->setWordWrapMode(QTextOption::WordWrap);
    statusText_->setPlainText(QStringLiteral("Ready"));
    // The box takes columns 1 to 3 and the buttons 4 to 6, so the status text in row 3 spans six
    // columns to end under the last button.
    layout->addWidget(fileLabel_, 1, 0);
    layout->addWidget(fileComboBox_, 1, 1, 1, 3);
    layout->addWidget(fromDiskButton_, 1, 4);
    layout->addWidget(toDiskButton_, 1, 5);
    layout->addWidget(deleteButton_, 1, 6);
    layout->addWidget(progressLabel_, 2, 0);
    layout->addWidget(progressBar_, 2, 1, 1, -1);
    layout->addWidget(statusLabel_, 3, 0);
    layout->addWidget(statusText_, 3, 1, 1, 6);
}

void FileAccessUseCase::showDialog()
{
    dialog_->show();
}

// While this is true running_ is set: start() fills it before the watcher gets the future, and
// onFinished() clears it after the end. stopOperation() depends on that.
bool FileAccessUseCase::isBusy() const
{
    return !watcher_.isFinished();
}

// Blocks the calling thread until the task is done. The status text changes later, when the event
// loop delivers the watcher's signal to onFinished().
void FileAccessUseCase::waitForOperation()
{
    watcher_.waitForFinished();
}

// Calls `ended` at most once and not from within this call. If nothing runs, it comes on the next
// turn of the event loop; otherwise at the end of the operation or after boundMs, whichever is
// first. Say boundMs is 3000 and the transfer stops after 400 ms: the finished signal makes the
// call, and the timer later finds the function empty. If this object is destroyed first, the call
// does not come.
void FileAccessUseCase::stopOperation(int boundMs, std::function<void()> ended)
{
    // The lambda is copied into the timer and the connection; both copies must share one function,
    // or each would make the call.
    auto pending = std::make_shared<std::function<void()>>(std::move(ended));
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto endOnce = [pending, connection] {
        QObject::disconnect(*connection);
        if (*pending) {
            // Moved out and emptied before the call, so that whatever the callback sets off finds
            // nothing left to call again.
            const std::function<void()> call = std::move(*pending);
            *pending = nullptr;
            call();
        }
    };
    if (!isBusy()) {
        QTimer::singleShot(0, this, endOnce);
        return;
    }
    running_->cancel = true;
    *connection = connect(&watcher_, &QFutureWatcher<QString>::finished, this, endOnce, Qt::QueuedConnection);
    // Without a device of its own the operation uses the borrowed camera, so there is no time
    // limit: the caller may be about to remove that camera.
    if (running_->useDevice) {
        QTimer::singleShot(boundMs, this, endOnce);
    }
}

// Translates the name shown in the box into the one the camera expects. With the shown names "User
// Data" and "Log" and the symbolic names "UserData" and "Log", "User Data" is at index 0 and gives
// "UserData". The first match wins, and an unknown name or a shorter symbolic list gives an empty
// string.
QString FileAccessUseCase::fileSelectorValue(const QString& featureName, const QString& displayText) const
{
    const QStringList displayNames = camera_->data(featureName, kDisplayEntriesRole).toStringList();
    const QStringList symbolic = camera_->data(featureName, kSymbolicEntriesRole).toStringList();
    const int index = displayNames.indexOf(displayText);
    return index >= 0 && index < symbolic.size() ? symbolic.at(index) : QString();
}

void FileAccessUseCase::resetStatus()
{
    // Closing the dialog during a transfer must not reset the progress and status of that
    // transfer.
    if (isBusy()) {
        return;
    }
    progressBar_->setValue(0);
    statusText_->setPlainText(QStringLiteral("Ready"));
}

// Reads the box, the camera and the resolver on the GUI thread. The worker then uses these copies,
// so selecting another camera or file during the transfer does not redirect it.
std::shared_ptr<FileAccessUseCase::Operation> FileAccessUseCase::takeOperation(const QString& hostPath)
{
    auto operation = std::make_shared<Operation>();
    operation->camera = camera_;
    operation->useDevice = static_cast<bool>(resolveDevice_);
    if (operation->useDevice) {
        operation->device = resolveDevice_();
    }
    operation->hostPath = hostPath;
    operation->displayText = fileComboBox_->currentText();
    operation->deviceFile = fileSelectorValue(kFileSelector, operation->displayText);
    operation->serialNumber = camera_->serialNumber();
    return operation;
}

void FileAccessUseCase::start(std::shared_ptr<Operation> operation, std::function<QString()> task,
                              const QString& status)
{
    // Set before the task starts. The watcher reports through the event loop, so even a task that
    // ends at once reaches onFinished() only after the lines below, and the dialog is not left
    // disabled.
    running_ = std::move(operation);
    watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
    progressBar_->setValue(0);
    statusText_->setPlainText(status);
    dialog_->setEnabled(false);
}

void FileAccessUseCase::onFromDiskButtonPressed()
{
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    const QString hostPath =
        fileDialogs_.open(QStringLiteral("Device-File From Disk"), documents.isEmpty() ? QString() : documents.first());
    if (hostPath.isEmpty()) {
        return;
    }
    // Taken after the file dialog has closed, since the selection may change while that dialog is
    // open.
    const auto op = takeOperation(hostPath);
    const QString subject = QStringLiteral("Uploading '") + op->hostPath + QStringLiteral("' to '") + op->displayText;
    auto progress = progressReport();
    // The task captures the operation and the texts by value and not `this`, because it may still
    // run when this object is gone.
    start(
        op,
        [op, subject, progress] {
            return runReported(
                subject,
                [&] {
                    if (op->useDevice) {
                        liblumeyard::cameraFiles::upload(op->device, op->deviceFile, op->hostPath, progress,
                                                         &op->cancel);
                    } else {
                        op->camera->uploadFile(op->deviceFile, op->hostPath, progress);
                    }
                },
                [&] {
                    return journalled(subject + QStringLiteral("' cancelled; the camera file may be incomplete."),
                                      op->serialNumber);
                },
                [&](const kestrel_common::TransferIncomplete& error) {
                    // The transfer may fail with some other error just before the loss is noticed,
                    // so the device is asked as well.
                    const bool lost = error.cameraLost() || (op->device && op->device->isDisconnected());
                    return incomplete(subject, error, lost, op->serialNumber);
                });
        },
        subject + QStringLiteral("' is in progress."));
}

void FileAccessUseCase::onToDiskButtonPressed()
{
    const QString hostPath = fileDialogs_.save(QStringLiteral("Device-File To Disk"),
                                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (hostPath.isEmpty()) {
        return;
    }
    const auto op = takeOperation(hostPath);
    const QString subject = QStringLiteral("Downloading '") + op->displayText + QStringLiteral("' to '") + op->hostPath;
    auto progress = progressReport();
    // Unlike an upload, a download that is cancelled or loses its camera reports the host file as
    // untouched. It therefore passes a handler for the loss and none for a half-written camera
    // file.
    start(
        op,
        [op, subject, progress] {
            return runReported(
                subject,
                [&] {
                    if (op->useDevice) {
                        liblumeyard::cameraFiles::download(op->device, op->deviceFile, op->hostPath, progress,
                                                           &op->cancel);
                    } else {
                        op->camera->downloadFile(op->deviceFile, op->hostPath, progress);
                    }
                },
                [&] {
                    return journalled(subject + QStringLiteral("' cancelled; the host file was left as it was."),
                                      op->serialNumber);
                },
                {},
                [&] {
                    return journalled(subject + QStringLiteral("' failed! [Error: The camera %1 was lost.] The host "
                                                               "file was left as it was.")
                                                    .arg(op->serialNumber),
                                      op->serialNumber);
                });
        },
        subject + QStringLiteral("' is in progress."));
}

void FileAccessUseCase::onDeleteButtonPressed()
{
    const auto op = takeOperation(QString());
    const QString subject = QStringLiteral("Clearing '") + op->displayText;
    start(
        op,
        [op, subject, progress = progressReport()] {
            return runReported(subject, [&] {
                if (op->useDevice) {
                    liblumeyard::cameraFiles::remove(op->device, op->deviceFile);
                } else {
                    op->camera->deleteFile(op->deviceFile);
                }
                // Reached only when the delete did not throw, so after a failure the bar stays at
                // the 0 that start() set.
                progress(100.0F);
            });
        },
        subject + QStringLiteral("' is in progress."));
}

// The returned function emits a signal and leaves the widgets alone, because it is called on the
// worker's thread.
std::function<void(float)> FileAccessUseCase::progressReport() const
{
    // Through the link: a transfer may outlive the dialog's end.
    return [link = link_](float percent) {
        link->with([percent](FileAccessUseCase& self) { emit self.fileOperationProgressChanged(percent); });
    };
}

void FileAccessUseCase::onProgress(float percent)
{
    // Rounds to the nearest whole percent: 99.6 shows as 100, where the cast alone would give 99.
    progressBar_->setValue(static_cast<int>(std::round(percent)));
}

void FileAccessUseCase::onFinished()
{
    // The operation holds its camera's device only while it runs: a closed camera opens again.
    running_.reset();
    statusText_->setPlainText(watcher_.result());
    // The selection may have changed while the operation ran.
    dialog_->setEnabled(isPresent(camera_) && camera_->hasFeature(kFileAccessControl));
}

void FileAccessUseCase::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    applyCameraState(camera);
}

void FileAccessUseCase::applyCameraState(liblumeyard::CameraInterface* camera)
{
    // During an operation the dialog stays disabled and the status text stays as it is;
    // onFinished() then decides by the camera selected at that time. When the camera has gone, the
    // last report stays readable.
    if (isPresent(camera) && !isBusy()) {
        resetStatus();
        if (camera_->hasFeature(kFileAccessControl)) {
            // The entry list of the newly selected camera.
            camera_->notifyFeature(kFileSelector, false);
            dialog_->setEnabled(true);
            return;
        }
        // The entries of the camera selected before would otherwise stay in the box.
        fileComboBox_->clear();
        statusText_->setPlainText(QStringLiteral("Feature is not supported."));
    }
    // Reached without a camera, during an operation, and for a camera without the feature.
    dialog_->setEnabled(false);
}
