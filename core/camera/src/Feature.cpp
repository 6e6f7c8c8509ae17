/*
 * Implements one entry of the feature tree, which answers role queries from a PropertiesCache of
 * its kestrel node and works out some answers itself, such as numeric texts and value lists.
 * Changes come back through onCacheUpdated, whether the cache reports them or setCacheData stores
 * them: it journals plain value changes, copies them into the parent's selector table and then
 * emits dataChanged. A feature may also have no node and no cache, which the methods test for.
 * Deletion is asked for with requestDeletion and may follow once readyForDeletion has been
 * emitted.
 */
#include "liblumeyard/Feature.h"

#include <QStringList>
#include <QVariantMap>
#include <cmath>
#include <limits>

#include "CameraLog.h"
#include "NodeHelpers.h"
#include "liblumeyard/PropertiesCache.h"

namespace liblumeyard {

namespace nodes = kestrel::core::nodes;

namespace {

// The inclusive range of roles that roleData accepts. It starts one above Qt::UserRole, which is
// 256, so Qt's own roles fall outside it.
constexpr int kFirstRole = 257;
constexpr int kLastRole = 294;

bool isNumeric(int nodeType)
{
    return nodeType == static_cast<int>(nodes::NodeType::Integer) ||
           nodeType == static_cast<int>(nodes::NodeType::Float);
}

// Lists minimum, minimum + step and so on, and is empty for a step of 0 or less, a reversed range
// or too many values. For 0 to 10 in steps of 4 the count is 3.5 and the list is 0, 4, 8.
QStringList integerValues(qint64 minimum, qint64 maximum, qint64 step)
{
    if (step <= 0 || maximum < minimum) {
        return {};
    }
    // (maximum - minimum) may not fit in 64 bits; long double holds every such span closely enough.
    const long double count = (static_cast<long double>(maximum) - static_cast<long double>(minimum)) / step + 1;
    if (count > Feature::kMaxListedValues) {
        return {};
    }
    QStringList values;
    for (qint64 value = minimum;; value += step) {
        values << QString::number(value);
        // Tested before the next addition, so value is not stepped past maximum: at 8 of 0 to 10
        // in steps of 4, the remaining 2 is less than 4 and the loop ends.
        if (maximum - value < step) {
            break;
        }
    }
    return values;
}

QStringList floatValues(double minimum, double maximum, double step)
{
    // Written as !(step > 0) so that a NaN step is refused too, which step <= 0 would let through.
    // 0 to 1 in steps of 0.25 counts 5 values and passes if the limit allows 5.
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(minimum) || !std::isfinite(maximum) ||
        maximum < minimum || (maximum - minimum) / step + 1 > Feature::kMaxListedValues) {
        return {};
    }
    QStringList values;
    // The size is checked as well because a step that is tiny beside value can vanish in the
    // addition; value would then stay the same and the loop would not end.
    for (double value = minimum; value <= maximum && values.size() <= Feature::kMaxListedValues; value += step) {
        // Six significant digits, as for ValueTextRole, so that the current value's text can match
        // its entry in the list.
        values << QString::number(value, 'g', 6);
    }
    return values;
}

}  // namespace

Feature::Feature(std::string prefix, const QString& name, QObject* parent)
    : QObject(parent), prefix_(std::move(prefix)), displayName_(name), name_(name)
{
    setObjectName(name);
}

Feature::Feature(std::string prefix, std::shared_ptr<kestrel::core::NodeMap> nodeMap,
                 std::shared_ptr<kestrel::core::nodes::Node> node, Submitter* submitter, Feature* parentFeature)
    : QObject(parentFeature), prefix_(std::move(prefix))
{
    // Both names are read before node is moved into the member; after the move the parameter is
    // null. The parent must not be null either, since the feature adds itself to it below.
    displayName_ = QString::fromStdString(node->DisplayName());
    name_ = QString::fromStdString(node->Name());
    node_ = std::move(node);
    submitter_ = submitter;
    parentFeature_ = parentFeature;
    nodeMap_ = std::move(nodeMap);
    cache_ = new PropertiesCache(prefix_, nodeMap_, node_, this);
    setObjectName(displayName_);
    parentFeature_->addChild(this);
    connect(cache_, &PropertiesCache::cacheUpdated, this, &Feature::onCacheUpdated);
    // The flag is set before the signal goes out, so a listener that looks at this feature already
    // finds it ready.
    connect(cache_, &PropertiesCache::readyForDeletion, this, [this] {
        readyForDeletion_ = true;
        emit readyForDeletion();
    });
}

Feature::~Feature() = default;

Feature* Feature::child(int row) const
{
    return row < 0 || row >= children_.size() ? nullptr : children_.at(row);
}

// Found by searching the parent's list, so the row stays right after siblings are removed. A
// feature without a parent is row 0.
int Feature::row() const
{
    return parentFeature_ == nullptr ? 0 : parentFeature_->children_.indexOf(const_cast<Feature*>(this));
}

// Deletes the children, not just their places in the list. The whole range is checked first, so a
// false result means that none was removed.
bool Feature::removeChildren(int row, int count)
{
    if (row < 0 || count < 0 || row + count > children_.size()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // The row stays the same because the list closes up after each take: row 1 and count 2 on
        // A, B, C, D removes B and then C.
        delete children_.takeAt(row);
    }
    return true;
}

// Unless the feature is asynchronous, the cache is reloaded before the answer. roleData skips that
// step and answers from what is cached.
QVariant Feature::data(int role) const
{
    if (cache_ == nullptr) {
        return {};
    }
    if (!asynchronous_) {
        cache_->reload();
    }
    return roleData(role);
}

QVariant Feature::roleData(int r) const
{
    if (r < kFirstRole || r > kLastRole) {
        logLine(QString::number(r), "Unknown Role", crumbix::log::Level::Warning);
        return {};
    }
    if (cache_ == nullptr) {
        return {};
    }
    switch (static_cast<FeatureRole>(r)) {
        case FeatureRole::VisibleBeginnerRole:
            return isVisibleAt(0);
        case FeatureRole::VisibleExpertRole:
            return isVisibleAt(1);
        case FeatureRole::VisibleGuruRole:
            return isVisibleAt(2);
        case FeatureRole::DisplayNameRole:
            return displayName_.isEmpty() ? cache_->value(r) : QVariant(displayName_);
        case FeatureRole::TypeRole:
            return nodeType();
        // Numbers are formatted here from the cached value, so the text can't lag behind it: a
        // float of 0.123456789 reads 0.123457. Other types use the text the cache holds.
        case FeatureRole::ValueTextRole: {
            const QVariant value = cache_->value(role(FeatureRole::ValueRole));
            if (nodeType() == static_cast<int>(nodes::NodeType::Integer)) {
                return value.isValid() ? QVariant(QString::number(value.toLongLong())) : QVariant();
            }
            if (nodeType() == static_cast<int>(nodes::NodeType::Float)) {
                return value.isValid() ? QVariant(QString::number(value.toDouble(), 'g', 6)) : QVariant();
            }
            return cache_->value(r);
        }
        // A numeric feature has no entries of its own, so the values between its limits are
        // offered in their place.
        case FeatureRole::EntryDisplayNamesRole:
            return isNumeric(nodeType()) ? QVariant(valueList()) : cache_->value(r);
        case FeatureRole::UnavailableEntryDisplayNamesRole:
            // No value of a numeric feature is an unavailable entry.
            return isNumeric(nodeType()) ? QVariant(QStringList()) : cache_->value(r);
        case FeatureRole::AsynchronousRole:
            return asynchronous_.load();
        case FeatureRole::NotifyRole:
            return notify_.load();
        default:
            return cache_->value(r);
    }
}

// Empty when either limit is missing. Without an increment the step is 1, for floats too: 0.5 to 3
// gives 0.5, 1.5 and 2.5.
QStringList Feature::valueList() const
{
    const QVariant minimum = cache_->value(role(FeatureRole::MinimumRole));
    const QVariant maximum = cache_->value(role(FeatureRole::MaximumRole));
    if (!minimum.isValid() || !maximum.isValid()) {
        return {};
    }
    const bool hasIncrement = cache_->value(role(FeatureRole::HasIncrementRole)).toBool();
    const QVariant increment = hasIncrement ? cache_->value(role(FeatureRole::IncrementRole)) : QVariant(1);
    if (nodeType() == static_cast<int>(nodes::NodeType::Integer)) {
        return integerValues(minimum.toLongLong(), maximum.toLongLong(), increment.toLongLong());
    }
    return floatValues(minimum.toDouble(), maximum.toDouble(), increment.toDouble());
}

// A feature without a cache reports Register, which keeps it out of the numeric branches.
int Feature::nodeType() const
{
    if (cache_ == nullptr) {
        return static_cast<int>(nodes::NodeType::Register);
    }
    return cache_->value(role(FeatureRole::TypeRole)).toInt();
}

// Levels build on each other: a visibility of 1 is shown at levels 1 and 2 but not at 0. Testing
// node_ is enough, as the constructor that sets it also creates the cache.
bool Feature::isVisibleAt(int level) const
{
    if (!node_) {
        return false;
    }
    return cache_->value(role(FeatureRole::VisibilityRole)).toInt() <= level;
}

// Asks the node itself, where isCachedWritable answers from the cache. A status that can't be read
// counts as not writable. The caller must have a node.
bool Feature::isWritable() const
{
    try {
        const auto status = static_cast<int>(node_->AccessStatus());
        return status == 2 || status == 4;
    } catch (const std::exception&) {
        return false;
    }
}

bool Feature::isCachedWritable() const
{
    return cache_ != nullptr && cache_->value(role(FeatureRole::IsWritableRole)).toBool();
}

void Feature::setCacheData(int r, const QVariant& value)
{
    setCacheData(QMap<int, QVariant>{{r, value}});
}

// Stores the values and reports them in one onCacheUpdated call, so listeners find the whole set
// in place. Null values are skipped and not reported, and a feature cached as not writable changes
// nothing.
void Feature::setCacheData(const QMap<int, QVariant>& values)
{
    if (!isCachedWritable()) {
        return;
    }
    QVector<int> changed;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value().isNull()) {
            cache_->setCachedValue(it.key(), it.value());
            changed << it.key();
        }
    }
    if (!changed.isEmpty()) {
        onCacheUpdated(changed);
    }
}

// Nothing was written and the cache still holds the node's value: the editors hear it again
// and fall back, and no journal line says that it changed.
void Feature::announceUnchanged()
{
    if (cache_ != nullptr && isCachedWritable() && notify_) {
        emit dataChanged(cache_->value(role(FeatureRole::NameRole)).toString(), {role(FeatureRole::ValueRole)});
    }
}

void Feature::onCacheUpdated(QVector<int> roles)
{
    if (cache_ == nullptr) {
        return;
    }
    // An entry's names (281, 282) change with its value: a refresh that carries them is no
    // change of the value alone.
    const bool onlyValues = !roles.isEmpty() && std::all_of(roles.cbegin(), roles.cend(), [](int r) {
        return r == role(FeatureRole::ValueRole) || r == role(FeatureRole::MinimumRole) ||
               r == role(FeatureRole::MaximumRole);
    });
    if (onlyValues && valueChangesLogged_) {
        logLine(QStringLiteral("<- [%1] Value changed: %2")
                    .arg(data(role(FeatureRole::DisplayNameRole)).toString(),
                         data(role(FeatureRole::ValueRole)).toString()),
                prefix_, crumbix::log::Level::Info);
    }
    // Goes before the signal, so a listener that reads the parent's selector table in response
    // finds the new value there.
    updateParentSelectorTable(roles);
    if (notify_) {
        emit dataChanged(cache_->value(role(FeatureRole::NameRole)).toString(), roles);
    }
}

// The parent's table maps a selector value to feature names and those to their values. If the
// selecting value is Red and this feature is Gain, a changed value lands in
// block[Red][Gain].value. A feature that isn't selected by another leaves at the first test.
void Feature::updateParentSelectorTable(const QVector<int>& roles)
{
    const QVariantMap selectedBy = data(role(FeatureRole::SelectedByRole)).toMap();
    if (selectedBy.isEmpty() || parentFeature_ == nullptr || parentFeature_->cache_ == nullptr) {
        return;
    }
    PropertiesCache* parentCache = parentFeature_->cache_;
    const QVariant table = parentCache->value(role(FeatureRole::SelectorBlockRole));
    if (table.isNull() || !table.isValid()) {
        return;
    }
    if (table.userType() != qMetaTypeId<SelectorBlock>()) {
        logLine("Cannot convert data! (ALL)", "Error", crumbix::log::Level::Error);
        return;
    }
    // This is a copy, so the changes take effect when setCachedValue puts the whole table back at
    // the end.
    SelectorBlock block = table.value<SelectorBlock>();
    const QString selectorValue = selectedBy.value(QStringLiteral("Value")).toString();
    const QString name = cache_->value(role(FeatureRole::NameRole)).toString();
    for (int r : roles) {
        // The brackets create a missing record, so a feature not yet in the table is added on its
        // first update.
        SelectorValues& record = block[selectorValue][name];
        const QVariant value = cache_->value(r);
        switch (static_cast<FeatureRole>(r)) {
            case FeatureRole::ValueRole:
                record.value = value;
                break;
            case FeatureRole::MinimumRole:
                record.minimum = value;
                break;
            case FeatureRole::MaximumRole:
                record.maximum = value;
                break;
            case FeatureRole::IncrementRole:
                record.increment = value;
                break;
            default:
                break;
        }
    }
    parentCache->setCachedValue(role(FeatureRole::SelectorBlockRole), QVariant::fromValue(block));
}

// Announces what is cached without asking for a reload itself, where reload and update turn to the
// cache for newer values. Recursion takes in the whole subtree.
void Feature::notifyAll(bool recursive)
{
    if (cache_ != nullptr) {
        onCacheUpdated(cache_->allRoles());
    }
    if (recursive) {
        for (Feature* child : children_) {
            child->notifyAll(true);
        }
    }
}

void Feature::reload(bool recursive)
{
    if (cache_ != nullptr) {
        cache_->reload();
    }
    if (recursive) {
        for (Feature* child : children_) {
            child->reload(true);
        }
    }
}

void Feature::update(bool recursive)
{
    if (cache_ != nullptr) {
        cache_->onNodeChanged(node_);
    }
    if (recursive) {
        for (Feature* child : children_) {
            child->update(true);
        }
    }
}

// With a cache, readiness is reported through the cache's own signal, connected in the
// constructor, so the feature must stay alive after this call. Without one there is nothing to
// stop and the signal goes out at once.
void Feature::requestDeletion()
{
    deletionRequested_ = true;
    if (cache_ != nullptr) {
        cache_->stop();
        return;
    }
    readyForDeletion_ = true;
    emit readyForDeletion();
}

}  // namespace liblumeyard
