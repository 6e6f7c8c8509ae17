/*
 * Saves images without blocking the window: saveImage names an image and queues it, and
 * startSaving moves the whole queue into one batch on the global thread pool. Images saved
 * meanwhile wait in queue_ until onBatchFinished starts the next batch. finishBatch collects a
 * batch's result, gives back the counter range of automatic names left unwritten and forgets the
 * frames that failed.
 */
#include "windows/SaveImageUseCase.h"

#include <QStandardPaths>
#include <algorithm>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent>

#include "ImageBatch.h"
#include "ImageFileNames.h"
#include "windows/SaveImageSequenceUseCase.h"
#include "windows/WindowDialogs.h"

SaveImageUseCase::SaveImageUseCase(int mode, QWidget* parent)
    : liblumeyard::UseCaseController(parent),
      dialogParent_(parent),
      mode_(mode),
      heldBytes_(std::make_shared<std::atomic<qint64>>(0)),
      writer_(defaultFileWriter())
{
    connect(&watcher_, &QFutureWatcher<BatchResult>::finished, this, &SaveImageUseCase::onBatchFinished);
    // The empty run makes the watcher report finished once while running_ is still null, so
    // finishBatch has nothing to collect. An image queued before that signal is started by
    // onBatchFinished.
    watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [] { return BatchResult(); }));
}

SaveImageUseCase::~SaveImageUseCase()
{
    // Disconnected first, so that no late signal runs onBatchFinished during destruction; its work
    // is done by hand here. Images queued behind the running batch need the second round, unless
    // giveUp emptied the queue.
    watcher_.disconnect(this);
    watcher_.waitForFinished();
    finishBatch();
    if (!queue_.isEmpty()) {
        startSaving();
        watcher_.waitForFinished();
        finishBatch();
    }
}

SaveImageUseCase::FileWriter SaveImageUseCase::defaultFileWriter()
{
    return imagebatch::writeFile;
}

void SaveImageUseCase::setSaveImageSequenceUseCase(SaveImageSequenceUseCase* provider)
{
    provider_ = provider;
}

void SaveImageUseCase::waitForBatch()
{
    // Waiting alone is not enough: onBatchFinished, which starts the next batch, runs only when
    // events are processed.
    while (!watcher_.isFinished() || !queue_.isEmpty()) {
        watcher_.waitForFinished();
        QCoreApplication::processEvents();
    }
}

QString SaveImageUseCase::caption() const
{
    return mode_ == 0 ? tr("Save Image") : mode_ == 1 ? tr("Save Image With Annotations") : QString();
}

bool SaveImageUseCase::automaticNames() const
{
    return provider_ != nullptr && provider_->isActive() && !provider_->baseName().isEmpty();
}

QString SaveImageUseCase::askFileName()
{
    if (automaticNames()) {
        // Names queued or being written may not be on disk yet, so the provider learns of them
        // through isPending.
        return provider_->nextFileName([this](const QString& name) { return isPending(name); });
    }
    if (provider_ != nullptr && provider_->isActive()) {
        // Without a base name every automatic name would be a bare dot and its appendices.
        imagefilenames::logLine(
            QStringLiteral("Automatic image names have no file name yet; choose one in their settings"), 2);
    }
    QString selectedFilter;
    QString name = WindowDialogs::instance().getSaveFileName(
        dialogParent_, caption(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        imagefilenames::writerFilters(), &selectedFilter);
    const QString extension = imagefilenames::suffixOfFilter(selectedFilter);
    // A cancelled dialog must leave the name empty, which nameTask takes as no save. Otherwise
    // "shot" with the suffix "png" becomes "shot.png".
    if (!name.isEmpty() && !extension.isEmpty() && !name.endsWith("." + extension)) {
        name += "." + extension;
    }
    return name;
}

bool SaveImageUseCase::nameTask(SaveTask* task)
{
    // The counter is read before and after the name is chosen, so the task knows the range its
    // name used up and giveBackNames can return it. A name from the dialog carries 0 for both.
    task->automatic = automaticNames();
    task->counterFrom = task->automatic ? provider_->counter() : 0;
    task->fileName = askFileName();
    task->counterTo = task->automatic ? provider_->counter() : 0;
    if (task->automatic && provider_->lastSuffix() > 0) {
        task->suffix = provider_->lastSuffix();
        task->unsuffixed = provider_->lastUnsuffixed();
    }
    if (task->automatic && task->fileName.isEmpty()) {
        provider_->giveBack(task->counterFrom, task->counterTo);
        emit statusMessage(tr("Image not saved: its automatic name and every suffix to it are taken."));
    }
    return !task->fileName.isEmpty();
}

void SaveImageUseCase::saveImage(const QImage& image, const Source& source)
{
    // A streaming camera that sends nothing more, lost whether the program has heard of it or
    // not, would have its last frame saved again under every new name.
    const qint64 frame = source.frame != 0 ? source.frame : image.cacheKey();
    // Checked before a name is chosen, so a refused image uses up no counter value. With names
    // from the dialog the same frame may be saved again.
    if (automaticNames() && (source.lost || source.streaming) && lastAutomaticImage_.value(source.camera, -1) == frame) {
        emit statusMessage(source.lost
                               ? tr("Image not saved: the camera is lost, and its last image is saved already.")
                               : tr("Image not saved: the camera has sent no new image since the last one saved."));
        return;
    }
    const qint64 held = *heldBytes_;
    // With nothing held, an image larger than the limit still goes through. With a limit of 100
    // bytes and 60 held, one of 50 is refused, since 110 exceeds it.
    if (held > 0 && held + image.sizeInBytes() > queueLimit_) {
        emit statusMessage(tr("Image not saved: images are still being written."));
        return;
    }
    SaveTask task;
    task.image = image;
    task.frame = frame;
    if (!nameTask(&task)) {
        return;
    }
    // Noted at queueing, not after the write, so a repeat is refused while the first still waits.
    if (task.automatic) {
        lastAutomaticImage_.insert(source.camera, frame);
    }
    if (source.lost) {
        emit statusMessage(tr("The camera is lost: the image saved is the last one it sent."));
    }
    *heldBytes_ += image.sizeInBytes();
    queue_.enqueue(task);
    if (watcher_.isFinished()) {
        startSaving();
    }
}

bool SaveImageUseCase::isPending(const QString& name) const
{
    return runningNames_.contains(name) ||
           std::any_of(queue_.begin(), queue_.end(), [&](const SaveTask& task) { return task.fileName == name; });
}

QStringList SaveImageUseCase::pendingNames() const
{
    // The batch counts finished tasks from the front: of three names with done at 1, the last two
    // are pending.
    QStringList names = running_ ? runningNames_.mid(running_->done) : QStringList();
    for (const SaveTask& task : queue_) {
        names << task.fileName;
    }
    return names;
}

void SaveImageUseCase::startSaving()
{
    auto batch = std::make_shared<imagebatch::Batch>();
    batch->tasks.swap(queue_);
    batch->write = writer_;
    batch->heldBytes = heldBytes_;
    runningNames_.clear();
    for (const SaveTask& task : qAsConst(batch->tasks)) {
        runningNames_ << task.fileName;
    }
    running_ = batch;
    watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), imagebatch::writeAll, batch));
}

QVector<SaveImageUseCase::Failure> SaveImageUseCase::finishBatch()
{
    if (!running_) {
        return {};
    }
    const BatchResult result = watcher_.result();
    running_.reset();
    runningNames_.clear();
    for (const QString& name : result.dropped) {
        imagefilenames::logLine(QStringLiteral("Image %1 not saved: given up at the close").arg(name), 2);
    }
    giveBackNames(result.unwrittenTail);
    for (const Failure& failure : result.failures) {
        // A failed frame was not saved, so its note goes and the frame may be saved again under an
        // automatic name. erase already returns the next entry, hence no step after it.
        for (auto last = lastAutomaticImage_.begin(); last != lastAutomaticImage_.end();) {
            last = last.value() == failure.frame ? lastAutomaticImage_.erase(last) : std::next(last);
        }
    }
    return result.failures;
}

void SaveImageUseCase::onBatchFinished()
{
    const QVector<Failure> failures = finishBatch();
    // Started before the failures are shown, so that writing does not wait for the report.
    if (!queue_.isEmpty()) {
        startSaving();
    }
    ++reporting_;
    imagefilenames::showImageFailures(dialogParent_, caption(), failures);
    --reporting_;
}

void SaveImageUseCase::giveUp()
{
    QList<SaveTask> dropped;
    while (!queue_.isEmpty()) {
        SaveTask task = queue_.dequeue();
        imagefilenames::logLine(QStringLiteral("Image %1 not saved: given up at the close").arg(task.fileName), 2);
        *heldBytes_ -= task.image.sizeInBytes();
        task.image = QImage();
        dropped << task;
    }
    // The queue's ranges are newer than the running batch's, so they go back first; the batch's
    // own follow in finishBatch.
    giveBackNames(dropped);
    if (running_) {
        running_->cancel = true;
    }
}

void SaveImageUseCase::giveBackNames(const QList<SaveTask>& tail)
{
    // Names from the dialog are passed over: tasks with the ranges 5 to 6, none, and 6 to 7 give
    // back 5 to 7 in one call. A list without automatic names gives back nothing.
    const auto first = std::find_if(tail.begin(), tail.end(), [](const SaveTask& task) { return task.automatic; });
    const auto last = std::find_if(tail.rbegin(), tail.rend(), [](const SaveTask& task) { return task.automatic; });
    if (provider_ != nullptr && first != tail.end()) {
        provider_->giveBack(first->counterFrom, last->counterTo);
    }
}
