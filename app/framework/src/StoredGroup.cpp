/*
 * Reads one group of stored settings as typed values, putting a default in place of whatever does
 * not fit. The values are taken once, at construction, so a later change in the settings is not
 * seen through the same object. A missing key gives the default silently; a value of the wrong
 * type or out of range is logged through one shared path first.
 */
#include "framework/StoredGroup.h"

#include <cmath>

#include "crumbix/log/Journal.h"
#include "framework/Settings.h"

namespace {

// No view state of the program comes near this; a larger one is damaged.
constexpr int kMaxViewStateBytes = 64 * 1024;

// A QString counts because the INI format hands numbers back as text; whether it parses is left to
// the conversion's own flag. Bool is not listed, so a stored true is refused as a number.
bool isNumber(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QString:
            return true;
        default:
            return false;
    }
}

}  // namespace

StoredGroup::StoredGroup(const QString& group) : StoredGroup(group, Settings::instance().getValues(group)) {}

StoredGroup::StoredGroup(const QString& group, QMap<QString, QVariant> values)
    : group_(group), values_(std::move(values))
{
}

bool StoredGroup::boolean(const QString& key, bool fallback) const
{
    if (!values_.contains(key)) {
        return fallback;
    }
    const QVariant value = values_.value(key);
    if (value.userType() == QMetaType::Bool) {
        return value.toBool();
    }
    // Text must match exactly: "True" and "1" are refused, as is the integer 1.
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true") || text == QLatin1String("false")) {
            return text == QLatin1String("true");
        }
    }
    refuse(key);
    return fallback;
}

int StoredGroup::integer(const QString& key, int minimum, int maximum, int fallback) const
{
    if (!values_.contains(key)) {
        return fallback;
    }
    const QVariant value = values_.value(key);
    bool ok = false;
    // A real number is no integer here, however it would round.
    const qlonglong number = value.userType() == QMetaType::Double || value.userType() == QMetaType::Float
                                 ? 0
                                 : (isNumber(value) ? value.toLongLong(&ok) : 0);
    // The range is checked in 64 bits before narrowing, so 4294967297 is refused rather than cut
    // to 1. With a range of 0 to 10, "7" gives 7, while "12" and "7.5" give the fallback.
    if (ok && number >= minimum && number <= maximum) {
        return static_cast<int>(number);
    }
    refuse(key);
    return fallback;
}

double StoredGroup::real(const QString& key, double minimum, double maximum, double fallback) const
{
    if (!values_.contains(key)) {
        return fallback;
    }
    const QVariant value = values_.value(key);
    bool ok = false;
    const double number = isNumber(value) ? value.toDouble(&ok) : 0.0;
    // Text such as "inf" converts without error, and would pass the range check if the maximum
    // were infinite.
    if (ok && std::isfinite(number) && number >= minimum && number <= maximum) {
        return number;
    }
    refuse(key);
    return fallback;
}

QString StoredGroup::text(const QString& key, const QString& fallback) const
{
    if (!values_.contains(key)) {
        return fallback;
    }
    const QVariant value = values_.value(key);
    if (value.userType() == QMetaType::QString) {
        return value.toString();
    }
    refuse(key);
    return fallback;
}

QByteArray StoredGroup::viewState(const QString& key, const std::function<bool(const QByteArray&)>& fits) const
{
    if (!values_.contains(key)) {
        return {};
    }
    const QVariant value = values_.value(key);
    if (value.userType() == QMetaType::QByteArray) {
        const QByteArray state = value.toByteArray();
        // The size is tested first, so `fits` is never handed an oversized state. It must hold a
        // callable.
        if (state.size() <= kMaxViewStateBytes && fits(state)) {
            return state;
        }
    }
    refuse(key);
    return {};
}

// The held value stays as it is, so each further read of a bad key logs again.
void StoredGroup::refuse(const QString& key) const
{
    const QString message =
        QStringLiteral("The stored setting \"%1/%2\" is not valid; its default is used").arg(group_, key);
    crumbix::log::Journal::Instance().Log(message.toStdString(), "[Settings]", "", "", crumbix::log::Level::Warning, 0);
}
