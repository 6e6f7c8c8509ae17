#include "framework/Settings.h"

#include <QCoreApplication>

#include "crumbix/log/Journal.h"
#include "framework/SettingsFile.h"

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
    for (const QString& key : dropped_) {
        const QString message =
            QStringLiteral("The stored setting \"%1\" could not be read safely and was removed; its default is used")
                .arg(key);
        crumbix::log::Journal::Instance().Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Warning,
                                              0);
    }
}

Settings::~Settings() = default;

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
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_.setValue(key, value);
}

void Settings::setValues(const QString& group, const QMap<QString, QVariant>& values)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    GroupScope scope(settings_, group);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings_.setValue(it.key(), it.value());
    }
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
}

void Settings::remove(const QString& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_.remove(key);
}
