#include "SettingsMerge.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

namespace settingswrite {
namespace {

// The key as the toolkit names it: no empty parts.
QString normalised(const QString& group, const QString& key)
{
    return (group + QLatin1Char('/') + key).split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString parentOf(const QString& key)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : key.left(slash);
}

// Takes the key out of `held` and leaves what lies below it, which the toolkit would remove too.
void removeOnly(QSettings& held, const QString& key)
{
    const QString below = key + QLatin1Char('/');
    QMap<QString, QVariant> kept;
    for (const QString& other : held.allKeys()) {
        if (other.startsWith(below)) {
            kept.insert(other, held.value(other));
        }
    }
    held.remove(key);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        held.setValue(it.key(), it.value());
    }
}

}  // namespace

void Claims::key(const QString& group, const QString& key)
{
    keys_.insert(normalised(group, key));
}

void Claims::tree(const QString& group, const QString& key)
{
    trees_.insert(normalised(group, key));
}

void Claims::group(const QString& group)
{
    groups_.insert(normalised(group, QString()));
}

void Claims::clear()
{
    keys_.clear();
    trees_.clear();
    groups_.clear();
}

void Claims::add(const Claims& other)
{
    keys_.unite(other.keys_);
    trees_.unite(other.trees_);
    groups_.unite(other.groups_);
}

bool Claims::ours(const QString& key) const
{
    // A removal at the top with no key took every key there is.
    if (keys_.contains(key) || groups_.contains(parentOf(key)) || trees_.contains(QString())) {
        return true;
    }
    for (QString above = key; !above.isEmpty(); above = parentOf(above)) {
        if (trees_.contains(above)) {
            return true;
        }
    }
    return false;
}

// Equal without a conversion: the last write may run while the process ends, when the toolkit's
// registries of conversions and comparisons are already gone.
bool sameValue(const QVariant& held, const QVariant& read)
{
    return held.userType() == read.userType() && held.userType() < QMetaType::User && held == read;
}

void mergeInto(QSettings& held, const QSettings& file, const Claims& claims)
{
    for (const QString& key : held.allKeys()) {
        if (!claims.ours(key) && !file.contains(key)) {
            removeOnly(held, key);
        }
    }
    for (const QString& key : file.allKeys()) {
        if (!claims.ours(key)) {
            const QVariant value = file.value(key);
            if (!held.contains(key) || !sameValue(held.value(key), value)) {
                held.setValue(key, value);
            }
        }
    }
}

}  // namespace settingswrite
