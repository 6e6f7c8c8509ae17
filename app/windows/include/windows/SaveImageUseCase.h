// Saves one camera image to a file whose suffix chooses the format, on the global thread pool,
// one batch at a time; mode 0 the display image, mode 1 the scene with its annotations.
#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QQueue>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>

#include "liblumeyard/UseCaseController.h"
#include "windows/WindowsExport.h"

class QWidget;
class SaveImageSequenceUseCase;

namespace imagebatch {
struct Batch;
}

class LUMEYARD_WINDOWS_EXPORT SaveImageUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    struct SaveTask {
        QString fileName;
        QImage image;
        // An automatic name, which never takes the place of an earlier file, and the counter of
        // the names before and after it was handed out.
        bool automatic = false;
        int counterFrom = 0;
        int counterTo = 0;
        // An automatic name given out with a suffix: that suffix, and the name it was put on.
        int suffix = 0;
        QString unsuffixed;
        // The cache key of the camera's image it shows.
        qint64 frame = 0;
    };
    struct Failure {
        QString fileName;
        QString reason;
        // The image's cache key: a frame not saved may be saved again.
        qint64 frame = 0;
    };
    // What one batch left: its failures for the user, the names given up, and the tasks behind
    // the last one written (their automatic names can still be handed out again).
    struct BatchResult {
        QVector<Failure> failures;
        QStringList dropped;
        QList<SaveTask> unwrittenTail;
    };
    // What one write came to: `reason` empty when written, else why not, with the system's code
    // for it in `error` where there is one. A writer's own reason alone makes one too.
    struct Written {
        Written(QString why = QString(), int code = 0) : reason(std::move(why)), error(code) {}
        QString reason;
        int error = 0;
    };
    // Writes one encoded image under its name. `replace`: an existing file of that name may be
    // written over.
    using FileWriter = std::function<Written(const QString& fileName, const QByteArray& content, bool replace)>;

    // The bytes of images waiting to be written beyond which a further save is refused.
    static constexpr qint64 kQueueLimit = qint64(512) << 20;

    SaveImageUseCase(int mode, QWidget* parent);
    // Writes what is still queued; the main window's close has waited for it or given it up.
    ~SaveImageUseCase() override;

    int mode() const { return mode_; }
    // The provider outlives this saver, whose end may give names back to it.
    void setSaveImageSequenceUseCase(SaveImageSequenceUseCase* provider);
    // The camera an image comes from. `lost`: the image is the last one it sent before it was
    // lost, as far as the program has heard. `streaming`: its acquisition runs, so that a save
    // under an automatic name finds a frame it has not saved yet, unless the camera is gone.
    struct Source {
        QString camera;
        bool lost = false;
        bool streaming = false;
        // The cache key of the camera's image an image composed from it shows (annotations
        // drawn over it); 0 where the image is the camera's own.
        qint64 frame = 0;
    };
    void saveImage(const QImage& image, const Source& source);
    void saveImage(const QImage& image, bool sourceLost = false) { saveImage(image, Source{QString(), sourceLost}); }
    QString askFileName();
    // Waits for the running batch; for callers that must know the files are written.
    void waitForBatch();

    // A batch runs, a save waits for one, or the failures of the last are being shown.
    // A watcher that never had a batch need not say it is finished: the batch itself tells.
    bool isBusy() const { return running_ != nullptr || !queue_.isEmpty() || reporting_ > 0; }
    // The images accepted and not yet written, by name, in the order they are written.
    QStringList pendingNames() const;
    // Writes none of them but the one being written; each is journalled, and the automatic
    // names are handed out again.
    void giveUp();

    void setQueueLimit(qint64 bytes) { queueLimit_ = bytes; }
    // Through the one safe write.
    static FileWriter defaultFileWriter();
    // Where the files of the batches started from now on go.
    void setFileWriter(FileWriter writer) { writer_ = std::move(writer); }
    FileWriter fileWriter() const { return writer_; }

signals:
    // A word for the status bar of the window the user saved from.
    void statusMessage(const QString& text);

private:
    QString caption() const;
    bool automaticNames() const;
    bool nameTask(SaveTask* task);
    bool isPending(const QString& name) const;
    void startSaving();
    void onBatchFinished();
    QVector<Failure> finishBatch();
    void giveBackNames(const QList<SaveTask>& tail);

    QWidget* dialogParent_;
    SaveImageSequenceUseCase* provider_ = nullptr;
    int mode_;
    QQueue<SaveTask> queue_;
    QFutureWatcher<BatchResult> watcher_;
    std::shared_ptr<imagebatch::Batch> running_;
    QStringList runningNames_;
    // Of the queue and the running batch; the batch counts its images off as it goes.
    std::shared_ptr<std::atomic<qint64>> heldBytes_;
    qint64 queueLimit_ = kQueueLimit;
    FileWriter writer_;
    // By camera, the last image saved under an automatic name.
    QHash<QString, qint64> lastAutomaticImage_;
    // Failure boxes open; a box waits in an event loop of its own, in which another may open.
    int reporting_ = 0;
};
