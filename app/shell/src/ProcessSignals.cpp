#include "ProcessSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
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

}  // namespace

void ignoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

CloseSignals::CloseSignals()
{
    // Without its pipe the program ends by these signals as it did before.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    writeEnd.store(pipe_[1]);
    struct sigaction take {};
    take.sa_handler = takeSignal;
    take.sa_flags = SA_RESTART;
    sigemptyset(&take.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], &take, &before_[i]);
    }
    taken_ = true;
}

CloseSignals::~CloseSignals()
{
    if (taken_) {
        for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
            ::sigaction(kSignals[i], &before_[i], nullptr);
        }
        writeEnd.store(-1);
    }
    for (const int fd : pipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CloseSignals::close(QWidget& window)
{
    if (!taken_) {
        return;
    }
    // A signal taken during the start is in the pipe already: the notifier hears of it once the
    // event loop runs.
    auto* notifier = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, &window);
    const int readEnd = pipe_[0];
    const QPointer<QWidget> target(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [readEnd, target] {
        char bytes[64];
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
        if (target) {
            target->close();
        }
    });
}
