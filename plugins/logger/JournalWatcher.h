// Hands the journal's entries to the GUI thread. A dispatcher thread of its own puts them in one
// bounded list and wakes the GUI thread once for all that wait; there they are taken a slice at
// a time, so that neither a flood of lines nor a GUI thread held meanwhile makes one pass of its
// event loop, or the memory the lines wait in, grow with the length of the flood.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>

#include "crumbix/CallbackHandle.h"
#include "crumbix/log/Journal.h"
#include "crumbix/log/JournalDispatcher.h"

Q_DECLARE_METATYPE(crumbix::log::Level)

class JournalWatcher : public QObject {
    Q_OBJECT
public:
    // Lines waiting for the GUI thread; past it the oldest go, as in the journal itself.
    static constexpr int kCapacity = static_cast<int>(crumbix::log::Journal::kCapacity);
    // Lines delivered by one pass of the event loop.
    static constexpr int kSlice = 250;

    explicit JournalWatcher(QObject* parent = nullptr);
    // Ends the registration before the dispatcher thread stops, so no callback outlives the watcher.
    ~JournalWatcher() override;

    // Lines the GUI thread has not taken yet.
    int waitingLines() const;

signals:
    // On the GUI thread, for each line of a slice in the journal's order.
    void logJournalMessage(QString messageTitle, QString message, crumbix::log::Level logLevel);
    // After each slice; `dropped` lines went unseen since the slice before.
    void sliceDelivered(qint64 dropped);

private:
    struct Line {
        QString title;
        QString message;
        crumbix::log::Level level;
    };

    void onJournalEntries(const crumbix::log::JournalDispatcher::Batch& entries);
    void onWake();
    void deliverSlice();

    mutable std::mutex mutex_;
    std::deque<Line> waiting_;
    qint64 dropped_ = 0;
    bool wakePosted_ = false;
    QTimer sliceTimer_;
    // Last, so that the dispatcher thread has stopped before the list goes.
    crumbix::log::JournalDispatcher dispatcher_;
    std::unique_ptr<crumbix::CallbackHandle> handle_;
};
