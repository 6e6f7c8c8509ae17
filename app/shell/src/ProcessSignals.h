// What the operating system's signals do to the program. A reader of a pipe that leaves ends a
// write with its reason, not the process. The signals by which a desktop, a terminal or kill end
// a program (SIGTERM, SIGINT, SIGHUP) close the main window as the user closes it, with the wait
// for the files still being written and the settings written at the end.
#pragma once

#include <csignal>

class QWidget;

// For the whole process and all of its threads, from its start on.
void ignoreBrokenPipes();

// Takes the closing signals while it lives: each is written into a pipe whose read end the
// event loop watches, as a handler may do nothing more; the earlier handlers come back after.
class CloseSignals {
public:
    CloseSignals();
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // Each signal taken from now on closes `window`, and one taken before does at once. The
    // watch lives as long as the window.
    void close(QWidget& window);

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    int pipe_[2] = {-1, -1};
    struct sigaction before_[sizeof kSignals / sizeof kSignals[0]] {};
    bool taken_ = false;
};
