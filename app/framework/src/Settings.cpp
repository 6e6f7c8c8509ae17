#include "framework/Settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStandardPaths>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "crumbix/log/Journal.h"
#include "framework/SettingsFile.h"
#include "SettingsLeftovers.h"
#include "SettingsLock.h"
#include "SettingsMerge.h"
#include "SettingsWrite.h"

namespace {

// Opens a group for the length of one call, so no group stays open between calls.
class GroupScope {
public:
    GroupScope(QSettings& settings, const QString& group) : settings_(settings) { settings_.beginGroup(group); }
    ~GroupScope() { settings_.endGroup(); }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    QSettings& settings_;
};

const QString kApplication = QStringLiteral("lumeyard");
// Past the bound of the lock's wait and a slow disk's write of a small file: an explicit write
// waits that long, and the end of the process as long again for one still under way.
constexpr std::chrono::seconds kWriteBound{10};

// The file the toolkit's store of the organisation and application reads by default, composed
// without opening it: a pipe there would hold the start.
QString userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') + kApplication + QStringLiteral(".ini");
}

void logError(const QString& message)
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Error, 0);
}

}  // namespace

struct Settings::State {
    explicit State(QString file) : path(std::move(file)) {}

    bool write(QString* reason, bool* kept);
    QString takeUpOtherWrites();
    void loop();

    // The store's values, which every call reads at once.
    mutable std::mutex mutex;
    const QString path;
    std::unique_ptr<settingswrite::Copy> copy;
    // What this process changed since the text of its last write was taken, which alone it puts
    // over the file.
    std::unique_ptr<settingswrite::Claims> claims = std::make_unique<settingswrite::Claims>();
    quint64 changes = 0;
    quint64 changesTaken = 0;

    // The writer's; asked, taken and done count the writes asked for, the last one begun and the
    // last one ended.
    std::mutex writing;
    std::condition_variable changed;
    quint64 asked = 0;
    quint64 taken = 0;
    quint64 done = 0;
    bool stopping = false;
    // The end of the process gave up waiting: the writer touches nothing once its write returns.
    bool abandoned = false;
    bool holding = false;
    QString lastError;
    // What the file held when it was last read or written; the writer's alone once it runs.
    QByteArray onDisk;
};

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

Settings::Settings() : state_(std::make_shared<State>(userFile()))
{
    // Made before the store is done, so the journal outlasts the store's last write at exit.
    crumbix::log::Journal& journal = crumbix::log::Journal::Instance();
    State& state = *state_;
    settingswrite::removeStaleLinks(state.path);
    settingswrite::removeLeftovers(state.path);
    QString unread;
    if (!settingswrite::read(state.path, &state.onDisk, &unread)) {
        // The store starts empty, as the toolkit's would; the file is left to the write to judge.
        logError(
            QStringLiteral("The settings in %1 could not be read: %2. The defaults are used.").arg(state.path, unread));
    }
    QStringList dropped;
    state.copy = std::make_unique<settingswrite::Copy>(settingsfile::withoutUnsafeValues(state.onDisk, &dropped),
                                                       state.path, this);
    for (const QString& key : dropped) {
        const QString message =
            QStringLiteral("The stored setting \"%1\" could not be read safely and was removed; its default is used")
                .arg(key);
        journal.Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Warning, 0);
    }
    if (!state.copy->error().isEmpty()) {
        logError(QStringLiteral("The settings in %1 are used, but no copy of them could be made: %2. They are held "
                                "in memory, and changes made now may not be kept.")
                     .arg(state.path, state.copy->error()));
    }
    writer_ = std::thread([shared = state_] { shared->loop(); });
}

// The toolkit would write what is left at its own end, unchecked. A write the quit made already
// is not made again.
Settings::~Settings()
{
    bool unwritten = false;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        unwritten = state_->changes != state_->changesTaken;
    }
    if (unwritten) {
        sync();
    }
    std::unique_lock<std::mutex> lock(state_->writing);
    state_->stopping = true;
    state_->changed.notify_all();
    const bool ended = state_->changed.wait_for(lock, kWriteBound, [this] { return state_->done == state_->asked; });
    if (ended) {
        lock.unlock();
        writer_.join();
        return;
    }
    // A write a dead disk holds keeps its state for good, which no end of the process destroys
    // under it; the process ends all the same.
    state_->abandoned = true;
    static std::mutex keeping;
    static auto* kept = new std::vector<std::shared_ptr<State>>();
    const std::lock_guard<std::mutex> keep(keeping);
    kept->push_back(state_);
    writer_.detach();
}

QSettings& Settings::settings() const
{
    return state_->copy->settings();
}

bool Settings::sync()
{
    State& state = *state_;
    std::unique_lock<std::mutex> lock(state.writing);
    const quint64 mine = ++state.asked;
    state.changed.notify_all();
    if (!state.changed.wait_for(lock, kWriteBound, [&] { return state.done >= mine; })) {
        state.lastError = QStringLiteral("the write of the file did not end within %1 s").arg(kWriteBound.count());
        return false;
    }
    // The write that ended last was asked for no earlier than this one.
    return !state.holding;
}

QString Settings::lastError() const
{
    const std::lock_guard<std::mutex> lock(state_->writing);
    return state_->lastError;
}

bool Settings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest) {
        return QObject::eventFilter(watched, event);
    }
    // Handed to the writer, never waited for. After a failed write only an explicit one tries
    // again, not every turn of the event loop.
    const std::lock_guard<std::mutex> lock(state_->writing);
    // One asked for and not yet begun takes this change too; one under way may not.
    if (!state_->holding && state_->asked == state_->taken) {
        ++state_->asked;
        state_->changed.notify_all();
    }
    return true;
}

// The writer: writes asked for meanwhile are made as one.
void Settings::State::loop()
{
    std::unique_lock<std::mutex> lock(writing);
    for (;;) {
        changed.wait(lock, [this] { return stopping || asked > done; });
        if (asked == done) {
            return;
        }
        const quint64 taking = asked;
        taken = taking;
        lock.unlock();
        QString reason;
        bool kept = true;
        const bool written = write(&reason, &kept);
        lock.lock();
        if (abandoned) {
            // The journal and the store may be gone already.
            return;
        }
        if (!written) {
            // The writer's reason says so where the earlier file could not be put back.
            logError(kept ? QStringLiteral("The settings could not be saved to %1: %2. The file keeps the settings it "
                                           "held before.")
                                .arg(path, reason)
                          : QStringLiteral("The settings could not be saved to %1: %2.").arg(path, reason));
        }
        done = taking;
        holding = !written;
        lastError = written ? QString() : reason;
        changed.notify_all();
    }
}

bool Settings::State::write(QString* reason, bool* kept)
{
    {
        // Tried once for these changes: the end of the process does not wait for the lock again.
        const std::lock_guard<std::mutex> values(mutex);
        changesTaken = changes;
    }
    const settingswrite::WriteLock lock(path);
    *reason = lock.error();
    if (reason->isEmpty()) {
        *reason = takeUpOtherWrites();
    }
    QByteArray text;
    std::unique_ptr<settingswrite::Claims> writing;
    if (reason->isEmpty()) {
        const std::lock_guard<std::mutex> values(mutex);
        if (copy->text(&text, reason)) {
            writing = std::exchange(claims, std::make_unique<settingswrite::Claims>());
        }
    }
    // The file is written and synced without the store's values held.
    if (reason->isEmpty() && text != onDisk) {
        *reason = settingswrite::replace(path, text, kept);
        QByteArray left;
        // What a failed write left of the file is this instance's doing, not another's to take up.
        if (!reason->isEmpty() && settingswrite::read(path, &left)) {
            onDisk = left;
        }
    }
    if (reason->isEmpty()) {
        onDisk = text;
        return true;
    }
    if (writing) {
        const std::lock_guard<std::mutex> values(mutex);
        claims->add(*writing);
    }
    return false;
}

// Another instance may have written the file since this one last did: what it wrote stays, but
// for what this one changed since.
QString Settings::State::takeUpOtherWrites()
{
    QByteArray now;
    if (!settingswrite::read(path, &now) || now == onDisk) {
        // A file that cannot be read is left to the write to judge.
        return {};
    }
    QStringList dropped;
    const QByteArray safe = settingsfile::withoutUnsafeValues(now, &dropped);
    const std::lock_guard<std::mutex> values(mutex);
    const QString reason = copy->merge(safe, *claims);
    if (reason.isEmpty()) {
        onDisk = now;
    }
    return reason;
}

QVariant Settings::getValue(const QString& group, const QString& key)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    GroupScope scope(settings(), group);
    return settings().value(key);
}

QVariant Settings::getValue(const QString& key) const
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return settings().value(key);
}

QMap<QString, QVariant> Settings::getValues(const QString& group)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    GroupScope scope(settings(), group);
    QMap<QString, QVariant> values;
    for (const QString& key : settings().childKeys()) {
        values.insert(key, settings().value(key));
    }
    return values;
}

void Settings::setValue(const QString& group, const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->changes;
    state_->claims->key(group, key);
    GroupScope scope(settings(), group);
    settings().setValue(key, value);
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->changes;
    state_->claims->key(QString(), key);
    settings().setValue(key, value);
}

void Settings::setValues(const QString& group, const QMap<QString, QVariant>& values)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->changes;
    state_->claims->group(group);
    GroupScope scope(settings(), group);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings().setValue(it.key(), it.value());
    }
}

bool Settings::contains(const QString& key, const QString& group)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    GroupScope scope(settings(), group);
    return settings().contains(key);
}

void Settings::remove(const QString& group, const QString& key)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->changes;
    state_->claims->tree(group, key);
    GroupScope scope(settings(), group);
    settings().remove(key);
}

void Settings::remove(const QString& key)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->changes;
    state_->claims->tree(QString(), key);
    settings().remove(key);
}
