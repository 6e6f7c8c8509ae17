// What the operating system's signals do to the program. A reader of a pipe that leaves ends a
// write with its reason, not the process. The signals by which a desktop, a terminal or kill end
// a program (SIGTERM, SIGINT, SIGHUP) close the main window as the user closes it, with the wait
// for the files still being written and the settings written at the end.
#pragma once

#include <csignal>
#include <memory>

class QSocketNotifier;
class QWidget;

// For the whole process and all of its threads, from its start on.
void ignoreBrokenPipes();

// While it lives, the first closing signal closes `window`, after the dialog open then: the
// handler only writes into a pipe whose read end the event loop watches. Before and after it, the
// earlier handlers hold, so that a signal ends a program that has no main window to close, or
// one that does not close, as it always did.
class CloseSignals {
public:
    explicit CloseSignals(QWidget& window);
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

private:
    void restoreHandlers();

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    int pipe_[2] = {-1, -1};
    struct sigaction before_[sizeof kSignals / sizeof kSignals[0]]{};
    std::unique_ptr<QSocketNotifier> notifier_;
};
