#include "JournalWatcher.h"

JournalWatcher::JournalWatcher(QObject* parent) : QObject(parent), dispatcher_(crumbix::log::Journal::Instance())
{
    qRegisterMetaType<crumbix::log::Level>("crumbix::log::Level");
    handle_ = dispatcher_.RegisterCallback(
        [this](const crumbix::log::JournalDispatcher::Batch& entries) { onJournalEntries(entries); });
}

JournalWatcher::~JournalWatcher()
{
    handle_.reset();
}

void JournalWatcher::onJournalEntries(const crumbix::log::JournalDispatcher::Batch& entries)
{
    for (const crumbix::log::JournalEntry& entry : entries) {
        emit logJournalMessage(QString::fromStdString(entry.title), QString::fromStdString(entry.message), entry.level);
    }
}
