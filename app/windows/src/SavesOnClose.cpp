/*
 * Holds back the closing of the program while images or annotations are still being written.
 * holdsClose keeps the caller's close function, opens a box with the pending names and starts a
 * timer. From then on either follow finds nothing busy and runs the close, or answer ends the
 * wait, by calling the close off or by dropping the pending saves and closing.
 */
#include "windows/SavesOnClose.h"

#include <algorithm>

#include "windows/AnnotationStorageUseCase.h"
#include "windows/SaveImageUseCase.h"
#include "windows/WindowDialogs.h"

namespace {

// How often the box counts the images again.
constexpr int kFollowMs = 200;

}  // namespace

SavesOnClose::SavesOnClose(QList<SaveImageUseCase*> savers, AnnotationStorageUseCase* annotations, QWidget* window)
    : savers_(std::move(savers)), annotations_(annotations), window_(window)
{
    timer_.setInterval(kFollowMs);
    connect(&timer_, &QTimer::timeout, this, &SavesOnClose::follow);
}

SavesOnClose::~SavesOnClose()
{
    // The box holds a callback into this object, so it must not outlive it.
    if (waiting_) {
        WindowDialogs::instance().waiting.close();
    }
}

bool SavesOnClose::busy() const
{
    return std::any_of(savers_.begin(), savers_.end(), [](const SaveImageUseCase* saver) { return saver->isBusy(); }) ||
           annotations_->isSaving();
}

QStringList SavesOnClose::pending() const
{
    QStringList names;
    for (const SaveImageUseCase* saver : savers_) {
        names << saver->pendingNames();
    }
    return names << annotations_->pendingSaves();
}

QString SavesOnClose::text(int count) const
{
    // What holds the close then is a box about files that could not be saved.
    if (count == 0) {
        return tr("Every image is written; the program closes once the message about those not saved is closed.");
    }
    return (count == 1 ? tr("1 image is still being written; the program closes once it is.")
                       : tr("%1 images are still being written; the program closes once they are.").arg(count)) +
           QLatin1Char(' ') + tr("Closing without them leaves those below unsaved.");
}

bool SavesOnClose::holdsClose(std::function<void()> close)
{
    // After giving up, a repeated close must pass even if a running write still counts as busy.
    if (gaveUp_ || !busy()) {
        return false;
    }
    // A further close during the wait is held as well, but the first close function and the open
    // box stay.
    if (!waiting_) {
        waiting_ = true;
        close_ = std::move(close);
        const QStringList names = pending();
        WindowDialogs::instance().waiting.show(window_, tr("Saving images"), text(names.size()),
                                               names.join(QLatin1Char('\n')), tr("Close without them"),
                                               [this](bool gaveUp) { answer(gaveUp); });
        timer_.start();
    }
    return true;
}

void SavesOnClose::follow()
{
    if (busy()) {
        const QStringList names = pending();
        WindowDialogs::instance().waiting.update(text(names.size()), names.join(QLatin1Char('\n')));
        return;
    }
    // The wait is ended before close_ runs, so a call to holdsClose from inside it finds no wait
    // in progress.
    timer_.stop();
    waiting_ = false;
    WindowDialogs::instance().waiting.close();
    close_();
}

void SavesOnClose::answer(bool gaveUp)
{
    timer_.stop();
    waiting_ = false;
    // Cancelled, the close is called off and the images go on being written.
    if (!gaveUp) {
        return;
    }
    gaveUp_ = true;
    for (SaveImageUseCase* saver : qAsConst(savers_)) {
        saver->giveUp();
    }
    annotations_->giveUpSaves();
    close_();
}
