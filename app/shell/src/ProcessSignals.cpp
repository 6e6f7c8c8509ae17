#include "ProcessSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> writeEnd{-1};

void takeSignal(int)
{
    const int saved = errno;
    const int fd = writeEnd.load();
    const char byte = 1;
    if (fd >= 0) {
        // A full pipe holds a close to come already.
        [[maybe_unused]] const ssize_t wrote = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// Within a dialog's own event loop the toolkit delivers no user's close, and the code that opened
// the dialog goes on once it returns: the dialog is closed, and the window after its loop ended.
void closeOutsideDialogs(QWidget& window)
{
    QWidget* dialog = QApplication::activePopupWidget();
    if (dialog == nullptr) {
        dialog = QApplication::activeModalWidget();
    }
    if (dialog == nullptr) {
        window.close();
        return;
    }
    if (auto* modal = qobject_cast<QDialog*>(dialog)) {
        modal->reject();
    } else {
        dialog->close();
    }
    constexpr int kAgainMs = 50;
    QTimer::singleShot(kAgainMs, &window, [&window] { closeOutsideDialogs(window); });
}

}  // namespace

void ignoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

CloseSignals::CloseSignals(QWidget& window)
{
    // Without its pipe the program ends by these signals as it did before.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    const int readEnd = pipe_[0];
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, readEnd, &window] {
        char bytes[64];
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
        // A second signal ends the process as it did before, also while a box holds the close.
        restoreHandlers();
        closeOutsideDialogs(window);
    });
    writeEnd.store(pipe_[1]);
    struct sigaction take {};
    take.sa_handler = takeSignal;
    take.sa_flags = SA_RESTART;
    sigemptyset(&take.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], &take, &before_[i]);
    }
}

CloseSignals::~CloseSignals()
{
    if (notifier_) {
        restoreHandlers();
        writeEnd.store(-1);
        notifier_.reset();
    }
    for (const int fd : pipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CloseSignals::restoreHandlers()
{
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], &before_[i], nullptr);
    }
}
