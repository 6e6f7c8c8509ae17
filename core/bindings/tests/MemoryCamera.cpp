/*
 * Keeps each feature as a map from role number to QVariant, filled silently by the setters and
 * made known by the announcing methods through dataChanged. order_ and features_ hold the same
 * names and must change together; order_ gives the announcements the fixed order a QHash lacks.
 * While key_ is empty, reads give an invalid QVariant and writes fail unrecorded, but features
 * added meanwhile are kept and become readable once select() sets a key. Writes are only recorded,
 * never applied to the stored roles.
 */
#include "MemoryCamera.h"

#include <algorithm>

namespace liblumeyard::testing {

MemoryCamera::MemoryCamera(const QString& key, QObject* parent) : CameraInterface(parent), key_(key) {}

// Adding a name again keeps its place in the order and any roles not overwritten. A feature that
// is not implemented is stored too, with IsImplementedRole false, and hasFeature() still finds it.
void MemoryCamera::addFeature(const QString& name, NodeType type, NodeAccessStatus access)
{
    if (!order_.contains(name)) {
        order_.append(name);
    }
    auto& roles = features_[name];
    roles[role(FeatureRole::IsImplementedRole)] = access != NodeAccessStatus::NotImplemented;
    roles[role(FeatureRole::NameRole)] = name;
    roles[role(FeatureRole::TypeRole)] = QVariant::fromValue(type);
    roles[role(FeatureRole::AccessStatusRole)] = QVariant::fromValue(access);
}

// The value text is taken once: a later set() or change() of ValueRole leaves ValueTextRole as it
// was.
void MemoryCamera::addInteger(const QString& name, qint64 minimum, qint64 maximum, qint64 increment, qint64 value,
                              NodeAccessStatus access)
{
    addFeature(name, NodeType::Integer, access);
    set(name, FeatureRole::MinimumRole, minimum);
    set(name, FeatureRole::MaximumRole, maximum);
    set(name, FeatureRole::IncrementRole, increment);
    set(name, FeatureRole::ValueRole, value);
    set(name, FeatureRole::ValueTextRole, QString::number(value));
}

// QString::number keeps six significant digits by default, so 2.5 gives "2.5" but 1234567 gives
// "1.23457e+06".
void MemoryCamera::addFloat(const QString& name, double minimum, double maximum, double increment, double value,
                            NodeAccessStatus access)
{
    addFeature(name, NodeType::Float, access);
    set(name, FeatureRole::MinimumRole, minimum);
    set(name, FeatureRole::MaximumRole, maximum);
    set(name, FeatureRole::IncrementRole, increment);
    set(name, FeatureRole::ValueRole, value);
    set(name, FeatureRole::ValueTextRole, QString::number(value));
}

void MemoryCamera::addBoolean(const QString& name, bool value, NodeAccessStatus access)
{
    addFeature(name, NodeType::Boolean, access);
    set(name, FeatureRole::ValueRole, value);
}

void MemoryCamera::addCommand(const QString& name, NodeAccessStatus access)
{
    addFeature(name, NodeType::Command, access);
}

void MemoryCamera::addEnumeration(const QString& name, const QStringList& entries, const QString& current,
                                  const QStringList& unavailable, NodeAccessStatus access)
{
    addFeature(name, NodeType::Enumeration, access);
    QStringList symbolics;
    // Takes each entry by value because remove() edits the string in place: "User Set 1" becomes
    // "UserSet1" while entries keeps its blanks.
    for (QString entry : entries) {
        symbolics.append(entry.remove(' '));
    }
    set(name, FeatureRole::EntrySymbolicsRole, symbolics);
    set(name, FeatureRole::EntryDisplayNamesRole, entries);
    set(name, FeatureRole::UnavailableEntryDisplayNamesRole, unavailable);
    setCurrentEntry(name, current);
}

// An unknown name becomes a feature holding this one role, without type or access status.
void MemoryCamera::set(const QString& name, int r, const QVariant& value)
{
    if (!order_.contains(name)) {
        order_.append(name);
    }
    features_[name][r] = value;
}

// The name is not checked against the entry lists, so a test can set a current entry that the
// lists lack.
void MemoryCamera::setCurrentEntry(const QString& name, const QString& displayName)
{
    QString symbolic = displayName;
    set(name, FeatureRole::ValueRole, symbolic.remove(' '));
    set(name, FeatureRole::ValueTextRole, displayName);
}

void MemoryCamera::remove(const QString& name)
{
    order_.removeAll(name);
    features_.remove(name);
}

// Emits for whatever name it is given, stored or not and with or without a key.
void MemoryCamera::announce(const QString& name, const QVector<int>& roles)
{
    emit dataChanged(name, roles);
}

void MemoryCamera::change(const QString& name, FeatureRole r, const QVariant& value)
{
    set(name, r, value);
    announce(name, {role(r)});
}

void MemoryCamera::select(const QString& key)
{
    // The key comes before the signals because slots may read back through data(), which answers
    // nothing while the key is empty.
    key_ = key;
    emit cameraChanged(this);
    notifyAll();
}

void MemoryCamera::removeCamera()
{
    // All is cleared before the signal, so a slot that reads back finds nothing. No dataChanged
    // follows for the lost features.
    key_.clear();
    order_.clear();
    features_.clear();
    emit cameraChanged(this);
}

int MemoryCamera::executions(const QString& command) const
{
    // An execution is a write of an invalid QVariant to ValueRole; a write with a real value to
    // the same name is not counted.
    return static_cast<int>(std::count_if(writes.begin(), writes.end(), [&command](const Write& write) {
        return write.name == command && !write.value.isValid() && write.role == role(FeatureRole::ValueRole);
    }));
}

void MemoryCamera::notifyAll()
{
    for (const QString& name : order_) {
        notifyFeature(name, false);
    }
}

void MemoryCamera::notifyFeature(const QString& name, bool)
{
    QVector<int> roles = features_.value(name).keys().toVector();
    // QHash returns its keys in no fixed order; sorting makes the announced role list repeatable.
    std::sort(roles.begin(), roles.end());
    announce(name, roles);
}

bool MemoryCamera::hasFeature(const QString& name) const
{
    return !key_.isEmpty() && features_.contains(name);
}

QVariant MemoryCamera::data(const QString& name, int r) const
{
    if (key_.isEmpty()) {
        return {};
    }
    // value() gives an empty map for an unknown name and an invalid QVariant for an unknown role,
    // and inserts neither.
    return features_.value(name).value(r);
}

SelectorValues MemoryCamera::selectorData(const QString& selectorName, const QVariant& selectorValue,
                                          const QString& featureName) const
{
    // A selector without a stored block gives an empty one here. The lookup then goes by the
    // selector value's text, then by feature name.
    const SelectorBlock block = data(selectorName, role(FeatureRole::SelectorBlockRole)).value<SelectorBlock>();
    return block.value(selectorValue.toString()).value(featureName);
}

bool MemoryCamera::setData(const QString& name, const QVariant& value, int r)
{
    if (key_.isEmpty()) {
        return false;
    }
    // Recorded before the result is decided, so refused writes and writes to unknown features show
    // up in writes as well.
    writes.append({name, value, r, {}, {}});
    return !refuseWrites && hasFeature(name);
}

bool MemoryCamera::setSelectorData(const QString& selectorName, const QVariant& selectorValue,
                                   const QString& featureName, const QVariant& value, int r)
{
    if (key_.isEmpty()) {
        return false;
    }
    // The name field takes the feature, not the selector, and both must exist for the write to
    // succeed.
    writes.append({featureName, value, r, selectorName, selectorValue});
    return !refuseWrites && hasFeature(featureName) && hasFeature(selectorName);
}

}  // namespace liblumeyard::testing
