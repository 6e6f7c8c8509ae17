/*
 * Connects one node of the property tree to an optional camera feature. Reads translate an item
 * role to a feature role before asking the feature, and change signals take the opposite way, with
 * their roles translated back before the item emits its own dataChanged. Writes are forwarded to
 * the feature unchanged. An item without a feature still works as a tree node: it gives empty data
 * and ignores or refuses writes. Each item deletes its children.
 */
#include "PropertyTreeItem.h"

#include <QLocale>

#include "FeatureText.h"
#include "FeatureToolTip.h"
#include "PropertyItemRole.h"
#include "crumbix/log/Journal.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/FeatureRole.h"

using liblumeyard::FeatureRole;

namespace {
int fr(FeatureRole r)
{
    return static_cast<int>(r);
}
}  // namespace

namespace PropertyItemRole {
int featureRoleOf(int itemRole)
{
    // Up to 269 both numberings agree. 266 is left out because PropertyTreeItem::data builds that
    // tool tip itself.
    if (itemRole >= 257 && itemRole <= 269 && itemRole != 266 && itemRole != 267) {
        return itemRole;
    }
    // From 270 the item roles lag by one: 270 reads feature role 271 and 292 reads 293. The gaps,
    // such as 285 and 290, give 0.
    if ((itemRole >= 270 && itemRole <= 284) || (itemRole >= 287 && itemRole <= 289) || itemRole == 292) {
        return itemRole + 1;
    }
    return 0;
}

int itemRoleOf(int featureRole)
{
    if (featureRole >= 257 && featureRole <= 269) {
        return featureRole;
    }
    // The reverse shift: 271 becomes 270 and 293 becomes 292, while feature role 270 has no item
    // role and gives 0.
    if (featureRole >= 271 && featureRole <= 293) {
        return featureRole - 1;
    }
    return 0;
}
}  // namespace PropertyItemRole

// Does not enter the item in the parent's children_; until that is done elsewhere, row() returns
// -1. The feature is not owned and is not deleted with the item.
PropertyTreeItem::PropertyTreeItem(const QString& name, PropertyTreeItem* parent, liblumeyard::Feature* feature)
    : QObject(parent), name_(name), parent_(parent), feature_(feature)
{
    if (feature_ != nullptr) {
        connect(feature_, &liblumeyard::Feature::dataChanged, this, &PropertyTreeItem::onFeatureChanged);
    }
}

PropertyTreeItem::~PropertyTreeItem()
{
    clearChildren();
}

void PropertyTreeItem::clearChildren()
{
    // The list is emptied before the deletes, so code that runs during a child's destruction
    // cannot find deleted siblings in children_.
    const QList<PropertyTreeItem*> children = children_;
    children_.clear();
    qDeleteAll(children);
}

int PropertyTreeItem::row() const
{
    // An item without a parent counts as row 0. The search is linear in the number of siblings.
    return parent_ == nullptr ? 0 : parent_->children_.indexOf(const_cast<PropertyTreeItem*>(this));
}

QVariant PropertyTreeItem::featureData(int featureRole) const
{
    return feature_ == nullptr ? QVariant() : feature_->data(featureRole);
}

int PropertyTreeItem::nodeType() const
{
    return feature_ == nullptr ? -1 : feature_->nodeType();
}

QVariant PropertyTreeItem::data(int role) const
{
    // Answered before the general path so that an item without a feature gives -1. An empty
    // variant would read as 0, which is the integer type.
    if (role == PropertyItemRole::NodeTypeRole) {
        return nodeType();
    }
    if (role == PropertyItemRole::ToolTipHtmlRole) {
        return feature_ == nullptr ? QVariant() : QVariant(featureToolTip(*feature_));
    }
    const int source = PropertyItemRole::featureRoleOf(role);
    // Standard Qt roles such as DisplayRole also give 0 and are logged as unknown, so display and
    // edit texts must be fetched through displayValue and editValue.
    if (source == 0) {
        crumbix::log::Journal::Instance().Log(std::to_string(role), "Unknown Role", std::string(), std::string(),
                                              crumbix::log::Level::Warning, 0);
        return {};
    }
    return featureData(source);
}

QVariant PropertyTreeItem::displayValue() const
{
    const QVariant value = featureData(fr(FeatureRole::ValueRole));
    // Without this test a missing value would be converted and shown as the number 0.
    if (value.isNull()) {
        return {};
    }
    switch (nodeType()) {
        case 0: {
            bool ok = false;
            int representation = featureData(fr(FeatureRole::RepresentationRole)).toInt(&ok);
            // A representation that cannot be read as a number falls back to 0.
            return featuretext::integerText(value.toLongLong(), ok ? representation : 0);
        }
        case 3:
            return featuretext::floatDisplayText(
                value.toDouble(), featureData(fr(FeatureRole::DisplayNotationRole)).toInt(),
                static_cast<qint16>(featureData(fr(FeatureRole::DisplayPrecisionRole)).toInt()), QLocale::system());
        case 7:
            return featureData(fr(FeatureRole::ValueTextRole));
        default:
            return value;
    }
}

QVariant PropertyTreeItem::editValue() const
{
    switch (nodeType()) {
        case 3: {
            const QVariant value = featureData(fr(FeatureRole::ValueRole));
            if (value.isNull()) {
                return {};
            }
            // Unlike the display text, the edit text is made without a locale.
            return featuretext::floatEditText(
                value.toDouble(), featureData(fr(FeatureRole::DisplayNotationRole)).toInt(),
                static_cast<qint16>(featureData(fr(FeatureRole::DisplayPrecisionRole)).toInt()));
        }
        case 0:
        case 4:
        case 5:
        case 7:
            return displayValue();
        // Booleans and commands have no edit text; the delegate handles them by mouse.
        default:
            return {};
    }
}

QString PropertyTreeItem::toolTip() const
{
    return featureData(fr(FeatureRole::ToolTipRole)).toString();
}

// Gives no result, so a caller that must know whether a write was taken needs setValue or submit,
// which return false without a feature.
void PropertyTreeItem::submitValue(const QVariant& value)
{
    if (feature_ != nullptr) {
        feature_->submitValue(value);
    }
}

bool PropertyTreeItem::submit()
{
    return feature_ != nullptr && feature_->submit();
}

bool PropertyTreeItem::setValue(const QVariant& value)
{
    return feature_ != nullptr && feature_->setValue(value);
}

void PropertyTreeItem::setAsynchronous(bool asynchronous)
{
    if (feature_ != nullptr) {
        feature_->setAsynchronous(asynchronous);
    }
}

void PropertyTreeItem::update()
{
    if (feature_ != nullptr) {
        feature_->update(false);
    }
}

void PropertyTreeItem::onFeatureChanged(const QString&, const QVector<int>& roles)
{
    QVector<int> translated;
    translated.reserve(roles.size());
    for (int role : roles) {
        const int itemRole = PropertyItemRole::itemRoleOf(role);
        // Roles without a counterpart are dropped: 269, 270 and 271 arrive as 269 and 270, the
        // latter translated from 271. The signal is sent even if the list ends up empty.
        if (itemRole != 0) {
            translated.append(itemRole);
        }
    }
    emit dataChanged(this, translated);
}
