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

// Empty when written, else why not. The format follows the suffix, as QImage::save chooses it.
// Encoded before the file is made: the toolkit's PNG writer leaks its rows when the file fails
// under it, and a format it cannot write then leaves no file behind.
QString writeImage(const SaveImageUseCase::SaveTask& task, const SaveImageUseCase::FileWriter& write)
{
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
    return write(task.fileName, encoded, !task.automatic);
}

// The reasons after which no further file fits on the disk.
bool isNoRoom(const QString& reason)
{
    return reason == QString::fromLocal8Bit(std::strerror(ENOSPC)) ||
           reason == QString::fromLocal8Bit(std::strerror(EDQUOT));
}

}  // namespace

QString writeFile(const QString& fileName, const QByteArray& content, bool replace)
{
    crumbix::SafeFile file(fileName);
    if (!file.open()) {
        return file.errorString();
    }
    file.device().write(content);
    // The writer puts the file in place by renaming it over whatever holds the name: a name given
    // out as free is looked at once more, as late as can be.
    if (!replace && imagefilenames::isTaken(fileName)) {
        return QStringLiteral("a file of this name was made meanwhile; it is kept");
    }
    return file.commit() ? QString() : file.errorString();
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
            const QString reason = noRoom.isEmpty() ? writeImage(task, batch->write) : noRoom + " (not tried)";
            written = reason.isEmpty();
            if (!written) {
                result.failures.append({task.fileName, reason});
                imagefilenames::logLine(QStringLiteral("Couldn't save image %1: %2").arg(task.fileName, reason), 3);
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
