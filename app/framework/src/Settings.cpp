#include "framework/Settings.h"

#include <QCoreApplication>
#include <QEvent>

#include "crumbix/log/Journal.h"
#include "framework/SettingsFile.h"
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

// The file the store reads; asking a store for its name reads none of its values.
QString userFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), kApplication)
        .fileName();
}

}  // namespace

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

Settings::Settings()
    : dropped_(settingsfile::dropUnsafeValues(userFile())),
      settings_(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), kApplication)
{
    // Made before the store is done, so the journal outlasts the store's last write at exit.
    crumbix::log::Journal& journal = crumbix::log::Journal::Instance();
    settings_.installEventFilter(this);
    for (const QString& key : dropped_) {
        const QString message =
            QStringLiteral("The stored setting \"%1\" could not be read safely and was removed; its default is used")
                .arg(key);
        journal.Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Warning, 0);
    }
}

// The toolkit would write what is left at its own end, unchecked.
Settings::~Settings()
{
    sync();
}

bool Settings::sync()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return syncLocked();
}

QString Settings::lastError() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

bool Settings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &settings_ && event->type() == QEvent::UpdateRequest) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // After a failed write only an explicit one tries again, not every turn of the event loop.
        if (!holding_) {
            syncLocked();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool Settings::syncLocked()
{
    const QString path = settings_.fileName();
    QMap<QString, QVariant> held;
    for (const QString& key : settings_.allKeys()) {
        held.insert(key, settings_.value(key));
    }
    settingswrite::PreviousFile previous(path);
    bool accessError = false;
    if (writeTookLocked(path, &accessError)) {
        lastError_.clear();
        holding_ = false;
        changed_ = false;
        return true;
    }
    lastError_ = settingswrite::failureReason(path, accessError);
    const bool restored = previous.restore();
    // The toolkit takes the file put back for its own on its next write: the values the user set
    // are set again, so that they stay in the store and reach the file once it takes them.
    holding_ = true;
    changed_ = true;
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        settings_.setValue(it.key(), it.value());
    }
    const QString message = QStringLiteral("The settings could not be saved to %1: %2. %3")
                                .arg(path, lastError_,
                                     restored ? QStringLiteral("The file keeps the settings it held before.")
                                              : QStringLiteral("The file could not be put back as it was."));
    crumbix::log::Journal::Instance().Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Error, 0);
    return false;
}

bool Settings::writeTookLocked(const QString& path, bool* accessError)
{
    // The toolkit keeps the first error it met for good: only a new one tells of this write, and
    // a write it refused itself leaves the earlier file in place.
    const bool erredBefore = settings_.status() != QSettings::NoError;
    const quint64 before = settingswrite::fileIdentity(path);
    settings_.sync();
    *accessError = !erredBefore && settings_.status() != QSettings::NoError;
    // A file left in place must already hold every value: the toolkit may have had nothing to
    // write, or may have refused the write.
    const bool replaced = !changed_ || settingswrite::fileIdentity(path) != before;
    return !*accessError && (replaced ? settingswrite::holdsEveryKey(path) : settingswrite::holdsEveryValue(path));
}

QVariant Settings::getValue(const QString& group, const QString& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings_, group);
    return settings_.value(key);
}

QVariant Settings::getValue(const QString& key) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return settings_.value(key);
}

QMap<QString, QVariant> Settings::getValues(const QString& group)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings_, group);
    QMap<QString, QVariant> values;
    for (const QString& key : settings_.childKeys()) {
        values.insert(key, settings_.value(key));
    }
    return values;
}

void Settings::setValue(const QString& group, const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings_, group);
    settings_.setValue(key, value);
    changed_ = true;
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_.setValue(key, value);
    changed_ = true;
}

void Settings::setValues(const QString& group, const QMap<QString, QVariant>& values)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings_, group);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings_.setValue(it.key(), it.value());
    }
    changed_ = changed_ || !values.isEmpty();
}

bool Settings::contains(const QString& key, const QString& group)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings_, group);
    return settings_.contains(key);
}

void Settings::remove(const QString& group, const QString& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings_, group);
    settings_.remove(key);
    changed_ = true;
}

void Settings::remove(const QString& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_.remove(key);
    changed_ = true;
}
