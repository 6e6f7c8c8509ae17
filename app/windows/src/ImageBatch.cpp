#include "ImageBatch.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <cerrno>
#include <cstring>

#include "ImageFileNames.h"
#include "crumbix/HeapRelease.h"
#include "crumbix/SafeFile.h"

namespace imagebatch {
namespace {

bool isTakenMeanwhile(const SaveImageUseCase::Written& written)
{
    return written.error == EEXIST;
}

// A name given out as free that another writer took after all (another instance saving into the
// same folder) is kept; the image takes the first free suffix of that name instead, so that
// every image asked for is saved and the counter stays as it is. A name that has its suffix
// already takes the next one. `tried`: the name last written to.
QString writeAutomatic(const SaveImageUseCase::SaveTask& task, const QByteArray& encoded,
                       const SaveImageUseCase::FileWriter& write, QString* tried)
{
    const QString& fileName = task.fileName;
    const QString& unsuffixed = task.suffix > 0 ? task.unsuffixed : fileName;
    SaveImageUseCase::Written written = write(fileName, encoded, false);
    for (int suffix = task.suffix + 1; isTakenMeanwhile(written) && suffix <= imagefilenames::kLastSuffix; ++suffix) {
        const QString next = imagefilenames::suffixed(unsuffixed, suffix);
        *tried = next;
        written = write(next, encoded, false);
        if (written.reason.isEmpty()) {
            imagefilenames::logLine(
                QStringLiteral("Automatic image name %1 was taken meanwhile: %2 instead").arg(fileName, next), 1);
        }
    }
    if (isTakenMeanwhile(written)) {
        *tried = fileName;
    }
    return isTakenMeanwhile(written)
               ? QStringLiteral("other files took this name and its suffixes meanwhile; they are kept")
               : written.reason;
}

// Empty when written, else why not. The format follows the suffix, as QImage::save chooses it.
// Encoded before the file is made: the toolkit's PNG writer leaks its rows when the file fails
// under it, and a format it cannot write then leaves no file behind.
QString writeImage(const SaveImageUseCase::SaveTask& task, const SaveImageUseCase::FileWriter& write, QString* tried)
{
    *tried = task.fileName;
    if (task.image.isNull()) {
        return QStringLiteral("there is no image");
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(task.fileName).suffix().toLower().toLatin1());
    if (!writer.write(task.image)) {
        return writer.errorString();
    }
    return task.automatic ? writeAutomatic(task, encoded, write, tried)
                          : write(task.fileName, encoded, true).reason;
}

// The reasons after which no further file fits on the disk.
bool isNoRoom(const QString& reason)
{
    return reason == QString::fromLocal8Bit(std::strerror(ENOSPC)) ||
           reason == QString::fromLocal8Bit(std::strerror(EDQUOT));
}

}  // namespace

SaveImageUseCase::Written writeFile(const QString& fileName, const QByteArray& content, bool replace)
{
    crumbix::SafeFile file(fileName);
    if (!(replace ? file.open() : file.create())) {
        return {file.errorString(), file.error()};
    }
    file.device().write(content);
    if (file.commit()) {
        return {};
    }
    return {file.errorString(), file.error()};
}

SaveImageUseCase::BatchResult writeAll(std::shared_ptr<Batch> batch)
{
    SaveImageUseCase::BatchResult result;
    QString noRoom;
    while (!batch->tasks.isEmpty()) {
        SaveImageUseCase::SaveTask task = batch->tasks.dequeue();
        bool written = false;
        if (batch->cancel) {
            result.dropped << task.fileName;
        } else {
            // A failure names the file it met, a suffixed one where the name was taken meanwhile.
            QString tried = task.fileName;
            const QString reason = noRoom.isEmpty() ? writeImage(task, batch->write, &tried) : noRoom + " (not tried)";
            written = reason.isEmpty();
            if (!written) {
                result.failures.append({tried, reason, task.frame});
                imagefilenames::logLine(QStringLiteral("Couldn't save image %1: %2").arg(tried, reason), 3);
                noRoom = noRoom.isEmpty() && isNoRoom(reason) ? reason : noRoom;
            }
        }
        *batch->heldBytes -= task.image.sizeInBytes();
        task.image = QImage();
        ++batch->done;
        if (written) {
            result.unwrittenTail.clear();
        } else {
            result.unwrittenTail << task;
        }
    }
    crumbix::releaseFreeHeap();
    return result;
}

}  // namespace imagebatch
