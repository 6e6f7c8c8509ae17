// Saves the drawn annotations to overlay files (".lyov") and loads them back onto an overlay;
// the files are read and written on the global thread pool, one batch per direction at a time.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QQueue>
#include <QSize>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "liblumeyard/UseCaseController.h"
#include "windows/AnnotationOverlay.h"
#include "windows/WindowsExport.h"

class QIODevice;
class QWidget;

class LUMEYARD_WINDOWS_EXPORT AnnotationStorageUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    struct SaveTask {
        QString fileName;
        QImage image;
    };
    struct LoadTask {
        QString fileName;
        QPointer<AnnotationOverlay> overlay;
        // The image the overlay goes onto, when the load was asked for.
        QSize imageSize;
    };

    // Writes one overlay file; false, with the reason, when it could not.
    using FileWriter = std::function<bool(const QString& fileName, const QImage& image, QString* error)>;

    explicit AnnotationStorageUseCase(QWidget* dialogParent);
    ~AnnotationStorageUseCase() override;

    void saveAnnotations(const QImage& image);
    void loadAnnotations(AnnotationOverlay* overlay);
    // Waits until nothing is queued or running; for callers that need the files done.
    void waitForBatches();

    // Files are queued or being written, or the failures of the last batch are being shown.
    bool isSaving() const;
    // The files asked for and not yet written, in the order they are written.
    QStringList pendingSaves() const;
    // Writes none of them but the one being written; each is journalled.
    void giveUpSaves();
    // Where the files of the batches started from now on go.
    void setFileWriter(FileWriter writer) { writer_ = std::move(writer); }
    FileWriter fileWriter() const { return writer_; }

    // One overlay file: an image record of the toolkit's data stream. A read onto an image of
    // the size `onto` decodes no more than that image covers; without it, any overlay up to
    // the largest image shown. Only a regular file is read.
    static bool writeOverlayFile(const QString& fileName, const QImage& image, QString* error);
    static bool readOverlayFile(const QString& fileName, QImage* image, QString* error, QSize onto = {});
    // The same record from any device; an empty image (marker 0) is a valid overlay.
    static bool readOverlay(QIODevice* device, QImage* image, QString* error, QSize onto = {});

    // No overlay is larger than the largest camera image the program shows.
    static constexpr qint64 kMaxOverlayPixels = qint64(1) << 28;

    // The files of one save batch, written in order until it is called off.
    struct SaveBatch {
        QQueue<SaveTask> tasks;
        FileWriter write;
        std::atomic<int> done{0};
        std::atomic<bool> cancel{false};
    };

private:
    void startSaving();
    void startLoading();

    QWidget* dialogParent_;
    QQueue<SaveTask> saveQueue_;
    std::shared_ptr<SaveBatch> saving_;
    QStringList savingNames_;
    FileWriter writer_ = writeOverlayFile;
    // Failure boxes of the save batches open.
    int reporting_ = 0;
    // Each batch's result is its failures, for the user.
    QFutureWatcher<QStringList> saveWatcher_;
    QQueue<LoadTask> loadQueue_;
    QFutureWatcher<QStringList> loadWatcher_;
    QString fileFilter_;
    QString documentsFolder_;
};
