// Turns the journal's entries into one queued signal each, from a dispatcher thread of its own.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>

#include "crumbix/CallbackHandle.h"
#include "crumbix/log/Journal.h"
#include "crumbix/log/JournalDispatcher.h"

Q_DECLARE_METATYPE(crumbix::log::Level)

class JournalWatcher : public QObject {
    Q_OBJECT
public:
    explicit JournalWatcher(QObject* parent = nullptr);
    // Ends the registration before the dispatcher thread stops, so no callback outlives the watcher.
    ~JournalWatcher() override;

signals:
    void logJournalMessage(QString messageTitle, QString message, crumbix::log::Level logLevel);

private:
    void onJournalEntries(const crumbix::log::JournalDispatcher::Batch& entries);

    crumbix::log::JournalDispatcher dispatcher_;
    std::unique_ptr<crumbix::CallbackHandle> handle_;
};
