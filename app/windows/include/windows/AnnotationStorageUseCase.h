// Saves the drawn annotations to overlay files (".lyov") and loads them back onto an overlay;
// the files are read and written on the global thread pool, one batch per direction at a time.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QQueue>
#include <QSize>
#include <QStringList>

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

    explicit AnnotationStorageUseCase(QWidget* dialogParent);
    ~AnnotationStorageUseCase() override;

    void saveAnnotations(const QImage& image);
    void loadAnnotations(AnnotationOverlay* overlay);
    // Waits until nothing is queued or running; for callers that need the files done.
    void waitForBatches();

    // One overlay file: an image record of the toolkit's data stream. A read onto an image of
    // the size `onto` decodes no more than that image covers; without it, any overlay up to
    // the largest image shown. Only a regular file is read.
    static bool writeOverlayFile(const QString& fileName, const QImage& image, QString* error);
    static bool readOverlayFile(const QString& fileName, QImage* image, QString* error, QSize onto = {});
    // The same record from any device; an empty image (marker 0) is a valid overlay.
    static bool readOverlay(QIODevice* device, QImage* image, QString* error, QSize onto = {});

    // No overlay is larger than the largest camera image the program shows.
    static constexpr qint64 kMaxOverlayPixels = qint64(1) << 28;

private:
    void startSaving();
    void startLoading();

    QWidget* dialogParent_;
    QQueue<SaveTask> saveQueue_;
    // Each batch's result is its failures, for the user.
    QFutureWatcher<QStringList> saveWatcher_;
    QQueue<LoadTask> loadQueue_;
    QFutureWatcher<QStringList> loadWatcher_;
    QString fileFilter_;
    QString documentsFolder_;
};
