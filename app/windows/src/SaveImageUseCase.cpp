#include "windows/SaveImageUseCase.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QStandardPaths>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent>

#include "ImageFileNames.h"
#include "crumbix/SafeFile.h"
#include "windows/SaveImageSequenceUseCase.h"
#include "windows/WindowDialogs.h"

namespace {

// Empty when written, else why not. The format follows the suffix, as QImage::save chooses it.
// Encoded before the file is made: the toolkit's PNG writer leaks its rows when the file fails
// under it, and a format it cannot write then leaves no file behind.
QString writeImage(const QString& fileName, const QImage& image)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(fileName).suffix().toLower().toLatin1());
    if (!writer.write(image)) {
        return writer.errorString();
    }
    crumbix::SafeFile file(fileName);
    if (!file.open()) {
        return file.errorString();
    }
    file.device().write(encoded);
    return file.commit() ? QString() : file.errorString();
}

// The failures, one text each, for the user; each is journalled too.
QStringList writeAll(QQueue<SaveImageUseCase::SaveTask> tasks)
{
    QStringList failures;
    while (!tasks.isEmpty()) {
        const SaveImageUseCase::SaveTask task = tasks.dequeue();
        QString reason;
        if (task.image.isNull()) {
            reason = QStringLiteral("there is no image");
        } else {
            reason = writeImage(task.fileName, task.image);
        }
        if (!reason.isEmpty()) {
            failures << QStringLiteral("Couldn't save image %1: %2").arg(task.fileName, reason);
            imagefilenames::logLine(failures.constLast(), 3);
        }
    }
    return failures;
}

}  // namespace

SaveImageUseCase::SaveImageUseCase(int mode, QWidget* parent)
    : liblumeyard::UseCaseController(parent), dialogParent_(parent), mode_(mode)
{
    connect(&watcher_, &QFutureWatcher<QStringList>::finished, this, &SaveImageUseCase::onBatchFinished);
    watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [] { return QStringList(); }));
}

SaveImageUseCase::~SaveImageUseCase()
{
    watcher_.waitForFinished();
}

void SaveImageUseCase::setSaveImageSequenceUseCase(SaveImageSequenceUseCase* provider)
{
    provider_ = provider;
}

void SaveImageUseCase::waitForBatch()
{
    while (!watcher_.isFinished() || !queue_.isEmpty()) {
        watcher_.waitForFinished();
        QCoreApplication::processEvents();
    }
}

QString SaveImageUseCase::caption() const
{
    return mode_ == 0 ? tr("Save Image") : mode_ == 1 ? tr("Save Image With Annotations") : QString();
}

QString SaveImageUseCase::askFileName()
{
    if (provider_ != nullptr && provider_->isActive()) {
        if (!provider_->baseName().isEmpty()) {
            return provider_->nextFileName();
        }
        // Without a base name every automatic name would be a bare dot and its appendices.
        imagefilenames::logLine(
            QStringLiteral("Automatic image names have no file name yet; choose one in their settings"), 2);
    }
    QString selectedFilter;
    QString name = WindowDialogs::instance().getSaveFileName(
        dialogParent_, caption(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        imagefilenames::writerFilters(), &selectedFilter);
    const QString extension = imagefilenames::suffixOfFilter(selectedFilter);
    if (!name.isEmpty() && !extension.isEmpty() && !name.endsWith("." + extension)) {
        name += "." + extension;
    }
    return name;
}

void SaveImageUseCase::saveImage(const QImage& image)
{
    const QString name = askFileName();
    if (name.isEmpty()) {
        return;
    }
    queue_.enqueue({name, image});
    if (watcher_.isFinished()) {
        startSaving();
    }
}

void SaveImageUseCase::startSaving()
{
    QQueue<SaveTask> batch;
    batch.swap(queue_);
    watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), writeAll, batch));
}

void SaveImageUseCase::onBatchFinished()
{
    imagefilenames::showFailures(dialogParent_, caption(), watcher_.result());
    if (!queue_.isEmpty()) {
        startSaving();
    }
}
