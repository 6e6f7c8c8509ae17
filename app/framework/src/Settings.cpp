#include "framework/Settings.h"

#include <QCoreApplication>
#include <QEvent>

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

Settings::Settings() : path_(userFile()), claims_(std::make_unique<settingswrite::Claims>())
{
    // Made before the store is done, so the journal outlasts the store's last write at exit.
    crumbix::log::Journal& journal = crumbix::log::Journal::Instance();
    settingswrite::removeStaleLinks(path_);
    settingswrite::removeLeftovers(path_);
    if (!settingswrite::read(path_, &onDisk_)) {
        // The store starts empty, as the toolkit's would; the file is left to the write to judge.
        onDisk_.clear();
    }
    QStringList dropped;
    copy_ = std::make_unique<settingswrite::Copy>(settingsfile::withoutUnsafeValues(onDisk_, &dropped), path_, this);
    for (const QString& key : dropped) {
        const QString message =
            QStringLiteral("The stored setting \"%1\" could not be read safely and was removed; its default is used")
                .arg(key);
        journal.Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Warning, 0);
    }
    if (!copy_->error().isEmpty()) {
        const QString message =
            QStringLiteral("The settings in %1 could not be taken up: %2; they are left as they are")
                .arg(path_, copy_->error());
        journal.Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Error, 0);
    }
}

// The toolkit would write what is left at its own end, unchecked.
Settings::~Settings()
{
    sync();
}

QSettings& Settings::settings() const
{
    return copy_->settings();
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
    if (event->type() != QEvent::UpdateRequest) {
        return QObject::eventFilter(watched, event);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // After a failed write only an explicit one tries again, not every turn of the event loop.
    if (watched == &settings() && !holding_) {
        syncLocked();
    }
    return true;
}

bool Settings::syncLocked()
{
    const settingswrite::WriteLock lock(path_);
    QString reason = lock.error();
    if (reason.isEmpty()) {
        reason = takeUpOtherWrites();
    }
    QByteArray text;
    bool kept = true;
    if (reason.isEmpty() && copy_->text(&text, &reason) && text != onDisk_) {
        reason = settingswrite::replace(path_, text, &kept);
        QByteArray left;
        // What a failed write left of the file is this instance's doing, not another's to take up.
        if (!reason.isEmpty() && settingswrite::read(path_, &left)) {
            onDisk_ = left;
        }
    }
    if (reason.isEmpty()) {
        onDisk_ = text;
        claims_->clear();
        lastError_.clear();
        holding_ = false;
        return true;
    }
    lastError_ = reason;
    holding_ = true;
    // The writer's reason says so where the earlier file could not be put back.
    const QString message = kept ? QStringLiteral("The settings could not be saved to %1: %2. The file keeps the "
                                                  "settings it held before.")
                                       .arg(path_, lastError_)
                                 : QStringLiteral("The settings could not be saved to %1: %2.").arg(path_, lastError_);
    crumbix::log::Journal::Instance().Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Error, 0);
    return false;
}

// Another instance may have written the file since this one last did: what it wrote stays, but
// for what this one changed since.
QString Settings::takeUpOtherWrites()
{
    QByteArray now;
    if (!settingswrite::read(path_, &now) || now == onDisk_) {
        // A file that cannot be read is left to the write to judge.
        return {};
    }
    QStringList dropped;
    const QString reason = copy_->merge(settingsfile::withoutUnsafeValues(now, &dropped), *claims_);
    if (reason.isEmpty()) {
        onDisk_ = now;
    }
    return reason;
}

QVariant Settings::getValue(const QString& group, const QString& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings(), group);
    return settings().value(key);
}

QVariant Settings::getValue(const QString& key) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return settings().value(key);
}

QMap<QString, QVariant> Settings::getValues(const QString& group)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings(), group);
    QMap<QString, QVariant> values;
    for (const QString& key : settings().childKeys()) {
        values.insert(key, settings().value(key));
    }
    return values;
}

void Settings::setValue(const QString& group, const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    claims_->key(group, key);
    GroupScope scope(settings(), group);
    settings().setValue(key, value);
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    claims_->key(QString(), key);
    settings().setValue(key, value);
}

void Settings::setValues(const QString& group, const QMap<QString, QVariant>& values)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    claims_->group(group);
    GroupScope scope(settings(), group);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings().setValue(it.key(), it.value());
    }
}

bool Settings::contains(const QString& key, const QString& group)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings(), group);
    return settings().contains(key);
}

void Settings::remove(const QString& group, const QString& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    claims_->tree(group, key);
    GroupScope scope(settings(), group);
    settings().remove(key);
}

void Settings::remove(const QString& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    claims_->tree(QString(), key);
    settings().remove(key);
}
