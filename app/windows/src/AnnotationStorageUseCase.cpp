#include "windows/AnnotationStorageUseCase.h"

#include <unistd.h>

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QMetaObject>
#include <QPixmap>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>

#include "ImageFileNames.h"
#include "OverlayPng.h"
#include "crumbix/ReadFile.h"
#include "crumbix/SafeFile.h"
#include "windows/WindowDialogs.h"

namespace {

const QString kSuffix = QStringLiteral(".lyov");
// What the program writes at its end waits that long for the files still being written; a
// load, whose window is closing, is not waited for.
constexpr int kSaveWaitMs = 5000;

// Both return their failures, one text each, for the user; each is journalled too.
QStringList saveAll(const std::shared_ptr<AnnotationStorageUseCase::SaveBatch>& batch)
{
    QStringList failures;
    for (const AnnotationStorageUseCase::SaveTask& task : qAsConst(batch->tasks)) {
        QString error;
        if (batch->cancel) {
            imagefilenames::logLine(QStringLiteral("Annotations %1 not saved: given up at the close").arg(task.fileName),
                                    2);
        } else if (!batch->write(task.fileName, task.image, &error)) {
            failures << QStringLiteral("Couldn't save annotations %1: %2").arg(task.fileName, error);
            imagefilenames::logLine(failures.constLast(), 3);
        }
        ++batch->done;
    }
    return failures;
}

QStringList loadAll(QQueue<AnnotationStorageUseCase::LoadTask> tasks)
{
    QStringList failures;
    while (!tasks.isEmpty()) {
        const AnnotationStorageUseCase::LoadTask task = tasks.dequeue();
        QImage image;
        QString error;
        if (!AnnotationStorageUseCase::readOverlayFile(task.fileName, &image, &error, task.imageSize)) {
            failures << QStringLiteral("Couldn't load annotations %1: %2").arg(task.fileName, error);
            imagefilenames::logLine(failures.constLast(), 3);
            continue;
        }
        // Pixmaps and scenes belong to the GUI thread; the guarded overlay may be gone by then.
        QPointer<AnnotationOverlay> overlay = task.overlay;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [overlay, image] {
                if (!overlay.isNull()) {
                    overlay->addOverlayPixmap(QPixmap::fromImage(image));
                }
            },
            Qt::QueuedConnection);
    }
    return failures;
}

}  // namespace

bool AnnotationStorageUseCase::writeOverlayFile(const QString& fileName, const QImage& image, QString* error)
{
    // The record is made before the file, as images are (the PNG writer leaks when the file fails under it).
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream << image;
    if (stream.status() != QDataStream::Ok) {
        *error = QStringLiteral("the image could not be written");
        return false;
    }
    crumbix::SafeFile file(fileName);
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    file.device().write(record);
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool AnnotationStorageUseCase::readOverlayFile(const QString& fileName, QImage* image, QString* error, QSize onto)
{
    // Opened without waiting: a pipe or a device is refused instead of holding every later load.
    crumbix::ReadFile source(QFile::encodeName(fileName).toStdString());
    if (!source.open()) {
        *error = QString::fromLocal8Bit(source.reason().c_str());
        return false;
    }
    QFile file;
    const int fd = source.release();
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    return readOverlay(&file, image, error, onto);
}

bool AnnotationStorageUseCase::readOverlay(QIODevice* device, QImage* image, QString* error, QSize onto)
{
    *image = QImage();
    QDataStream stream(device);
    qint32 marker = -1;
    stream >> marker;
    if (stream.status() != QDataStream::Ok || (marker != 0 && marker != 1)) {
        *error = QStringLiteral("the file holds no overlay image");
        return false;
    }
    if (marker == 0) {
        return true;
    }
    // The size is read from the image's header first: decoding allocates whatever it declares.
    const qint64 start = device->pos();
    QImageReader reader(device, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        *error = QStringLiteral("the file holds no overlay image");
        return false;
    }
    // Whatever lies beyond the image it goes onto is clipped when shown: it is not decoded.
    if (onto.isValid() && !onto.isEmpty() && (size.width() > onto.width() || size.height() > onto.height())) {
        return device->seek(start) && overlaypng::readClipped(device, onto, image, error);
    }
    // Images of more than 8 bits a channel take more room a pixel; they count by their bytes.
    const int bits = std::max<int>(32, QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel());
    if (static_cast<qint64>(size.width()) * size.height() * bits / 32 > kMaxOverlayPixels) {
        *error =
            QStringLiteral("the overlay image of %1 x %2 pixels is larger than the largest image shown (%3 pixels)")
                .arg(size.width())
                .arg(size.height())
                .arg(kMaxOverlayPixels);
        return false;
    }
    if (!reader.read(image)) {
        *image = QImage();
        *error = QStringLiteral("the file holds no overlay image");
        return false;
    }
    return true;
}

AnnotationStorageUseCase::AnnotationStorageUseCase(QWidget* dialogParent)
    : liblumeyard::UseCaseController(nullptr),
      dialogParent_(dialogParent),
      fileFilter_(QStringLiteral("Lumeyard Overlay (*.lyov)")),
      documentsFolder_(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    connect(&saveWatcher_, &QFutureWatcher<QStringList>::finished, this, [this] {
        const QStringList failures = saveWatcher_.result();
        saving_.reset();
        savingNames_.clear();
        // The next batch goes on while the box is open.
        if (!saveQueue_.isEmpty()) {
            startSaving();
        }
        ++reporting_;
        imagefilenames::showFailures(dialogParent_, tr("Save Annotations"), failures);
        --reporting_;
    });
    connect(&loadWatcher_, &QFutureWatcher<QStringList>::finished, this, [this] {
        imagefilenames::showFailures(dialogParent_, tr("Load Annotations"), loadWatcher_.result());
        if (!loadQueue_.isEmpty()) {
            startLoading();
        }
    });
    saveWatcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [] { return QStringList(); }));
    loadWatcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [] { return QStringList(); }));
}

AnnotationStorageUseCase::~AnnotationStorageUseCase()
{
    // The batches hold nothing of this object; one left running ends on its own. Saves still
    // queued are written too, their failures journalled.
    // The future, not the watcher: without the event loop the watcher never hears of its end.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSaveWaitMs) {
        if (saveWatcher_.future().isFinished()) {
            if (saveQueue_.isEmpty()) {
                break;
            }
            startSaving();
        }
        QThreadPool::globalInstance()->waitForDone(10);
    }
    if (!saveWatcher_.future().isFinished() || !saveQueue_.isEmpty()) {
        imagefilenames::logLine(QStringLiteral("Annotations still being saved at the end were not waited for."), 3);
    }
}

void AnnotationStorageUseCase::saveAnnotations(const QImage& image)
{
    QString name = WindowDialogs::instance().getSaveFileName(
        dialogParent_, tr("Save Annotations"), documentsFolder_ + "/annotations" + kSuffix, fileFilter_, nullptr);
    if (name.isEmpty()) {
        return;
    }
    if (!name.endsWith(kSuffix)) {
        name += kSuffix;
    }
    saveQueue_.enqueue({name, image});
    if (saveWatcher_.isFinished()) {
        startSaving();
    }
}

void AnnotationStorageUseCase::loadAnnotations(AnnotationOverlay* overlay)
{
    const QString name =
        WindowDialogs::instance().getOpenFileName(dialogParent_, tr("Load Annotations"), documentsFolder_, fileFilter_);
    if (name.isEmpty() || !name.endsWith(kSuffix)) {
        return;
    }
    loadQueue_.enqueue({name, overlay, overlay != nullptr ? overlay->imageSize() : QSize()});
    if (loadWatcher_.isFinished()) {
        startLoading();
    }
}

void AnnotationStorageUseCase::startSaving()
{
    auto batch = std::make_shared<SaveBatch>();
    batch->tasks.swap(saveQueue_);
    batch->write = writer_;
    savingNames_.clear();
    for (const SaveTask& task : qAsConst(batch->tasks)) {
        savingNames_ << task.fileName;
    }
    saving_ = batch;
    saveWatcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), saveAll, batch));
}

bool AnnotationStorageUseCase::isSaving() const
{
    return saving_ != nullptr || !saveQueue_.isEmpty() || reporting_ > 0;
}

QStringList AnnotationStorageUseCase::pendingSaves() const
{
    QStringList names = saving_ ? savingNames_.mid(saving_->done) : QStringList();
    for (const SaveTask& task : saveQueue_) {
        names << task.fileName;
    }
    return names;
}

void AnnotationStorageUseCase::giveUpSaves()
{
    while (!saveQueue_.isEmpty()) {
        imagefilenames::logLine(
            QStringLiteral("Annotations %1 not saved: given up at the close").arg(saveQueue_.dequeue().fileName), 2);
    }
    if (saving_) {
        saving_->cancel = true;
    }
}

void AnnotationStorageUseCase::startLoading()
{
    QQueue<LoadTask> batch;
    batch.swap(loadQueue_);
    loadWatcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), loadAll, batch));
}

void AnnotationStorageUseCase::waitForBatches()
{
    while (!saveWatcher_.isFinished() || !loadWatcher_.isFinished() || !saveQueue_.isEmpty() || !loadQueue_.isEmpty()) {
        saveWatcher_.waitForFinished();
        loadWatcher_.waitForFinished();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}
