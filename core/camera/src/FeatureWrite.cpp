// Writes of a feature's node: by node type and representation, under the node map's lock.
#include <QStringList>
#include <stdexcept>

#include "CameraLog.h"
#include "NodeHelpers.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/PropertiesCache.h"

namespace liblumeyard {

namespace nodes = kestrel::core::nodes;

namespace {

// Exactly four decimal parts of 0 to 255, most significant first.
qint64 parseIPv4(const QString& text)
{
    // The split keeps empty parts, so 1..2.3 passes the count of four and is refused by the test
    // for empty parts below.
    const QStringList parts = text.split(QLatin1Char('.'));
    const auto refuse = [&] { return std::runtime_error("'" + text.toStdString() + "' is not an IPv4 address."); };
    if (parts.size() != 4) {
        throw refuse();
    }
    qint64 address = 0;
    for (const QString& part : parts) {
        // Digits are checked one by one because toInt would also take a sign, as in +12.
        if (part.isEmpty() || part.size() > 3 ||
            !std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c >= '0' && c <= '9'; })) {
            throw refuse();
        }
        const int value = part.toInt();
        if (value > 255) {
            throw refuse();
        }
        address = (address << 8) | value;
    }
    return address;
}

// Returns what was sent to the node, in the type the cache should hold: a bool for the Boolean
// representation, otherwise the number. An address is cached as its number, not as its text.
QVariant writeInteger(const std::shared_ptr<nodes::Node>& node, const QVariant& value)
{
    // The message is spelled as callers have always matched it.
    const auto integer = std::dynamic_pointer_cast<nodes::IntegerNode>(node);
    if (!integer) {
        throw std::runtime_error("Couldn't downcast to InterNode. This shouldn't ever happen.");
    }
    switch (integer->Representation()) {
        case nodes::NodeRepresentation::Boolean: {
            const bool flag = value.toBool();
            integer->SetValue(flag ? 1 : 0);
            return flag;
        }
        case nodes::NodeRepresentation::IPv4Address: {
            const qint64 address = parseIPv4(value.toString());
            integer->SetValue(address);
            return address;
        }
        default: {
            const qint64 number = value.toLongLong();
            integer->SetValue(number);
            return number;
        }
    }
}

// Rounds first and clamps second, because rounding can cross a limit: with two decimals and a
// maximum of 1.237, 1.237 rounds to 1.24 and is brought back to 1.237. The result is what the node
// was given.
QVariant writeFloat(const std::shared_ptr<nodes::Node>& node, const QVariant& value, const QVariant& precisionRole,
                    const QVariant& notationRole)
{
    const auto n = downcast<nodes::FloatNode>(node, "FloatNode");
    double number = value.toDouble();
    // A precision of 0 or none would round to one digit: only a positive one rounds. In fixed
    // notation the precision counts the decimals, as the editors show them.
    const auto precision = static_cast<qint16>(precisionRole.toLongLong());
    if (precisionRole.isValid() && precision > 0) {
        const bool fixed = notationRole.value<nodes::NodeDisplayNotation>() == nodes::NodeDisplayNotation::Fixed;
        // With a precision of 2, 12.3456 becomes 12.35 in fixed notation and 12 otherwise, where
        // the precision counts significant digits.
        number = QString::number(number, fixed ? 'f' : 'g', precision).toDouble();
    }
    const double minimum = n->Minimum();
    const double maximum = n->Maximum();
    if (number < minimum) {
        number = minimum;
    } else if (number > maximum) {
        number = maximum;
    }
    n->SetValue(number);
    return number;
}

// Takes the first entry whose display name or symbolic value equals the text, and returns it so
// that the caller can cache both names. Without a match it throws before the node is touched.
std::shared_ptr<nodes::EnumerationEntryNode> writeEnumeration(const std::shared_ptr<nodes::Node>& node,
                                                              const QVariant& value)
{
    const auto n = downcast<nodes::EnumerationNode>(node, "EnumerationNode");
    const std::string text = value.toString().toStdString();
    for (const auto& entry : n->Entries()) {
        if (entry && (entry->DisplayName() == text || entry->SymbolicValue() == text)) {
            n->SetCurrentEntry(entry->Value());
            return entry;
        }
    }
    throw std::runtime_error("There is no entry '" + text + "'.");
}

}  // namespace

bool Feature::setValue(const QVariant& value)
{
    return writeValue(value);
}

// Writes the node by its type, journals the write and then caches and announces what was written.
// Standard exceptions end here as a warning and false, so callers need just the result.
bool Feature::writeValue(const QVariant& value)
{
    if (cache_ == nullptr) {
        return false;
    }
    // Read before the write, since the journal line below names the value that was replaced.
    const QVariant old = cache_->value(role(FeatureRole::ValueRole));
    const int type = nodeType();
    try {
        // Held to the end of the try block, so the cache update falls under it too, and let go
        // before the catch block runs. setSelectorData calls here with the lock already taken, so
        // one thread must be able to take it twice.
        const auto lock = nodeMap_->Lock();
        // A selected feature hangs below its selector; a selector written to the entry a cut
        // walk left it on would be put back by its next read.
        for (Feature* feature = this; feature != nullptr; feature = feature->parentFeature_) {
            if (feature->cache_ != nullptr) {
                feature->cache_->putBackOwed();
            }
        }
        QVariant written;
        // Cached and announced together. An entry's names change with it: a box showing the
        // entry's display name with the old one cached beside the new value would fall back.
        QMap<int, QVariant> cached;
        switch (static_cast<nodes::NodeType>(type)) {
            case nodes::NodeType::Integer:
                written = writeInteger(node_, value);
                break;
            case nodes::NodeType::Boolean:
                downcast<nodes::BooleanNode>(node_, "BooleanNode")->SetValue(value.toBool());
                written = value.toBool();
                break;
            // A command has no value: written stays invalid, so nothing is cached and no value
            // change is announced for it.
            case nodes::NodeType::Command: {
                const auto command = downcast<nodes::CommandNode>(node_, "CommandNode");
                command->Execute();
                command->WaitUntilDone(500);
                break;
            }
            case nodes::NodeType::Float:
                written = writeFloat(node_, value, cache_->value(role(FeatureRole::DisplayPrecisionRole)),
                                     cache_->value(role(FeatureRole::DisplayNotationRole)));
                break;
            case nodes::NodeType::String:
                downcast<nodes::StringNode>(node_, "StringNode")->SetValue(value.toString().toStdString());
                written = value;
                break;
            case nodes::NodeType::Register: {
                const QByteArray bytes = value.toByteArray();
                downcast<nodes::RegisterNode>(node_, "RegisterNode")
                    ->Write(std::vector<uint8_t>(bytes.cbegin(), bytes.cend()));
                written = bytes;
                break;
            }
            case nodes::NodeType::Enumeration: {
                const auto entry = writeEnumeration(node_, value);
                written = QString::fromStdString(entry->SymbolicValue());
                cached[role(FeatureRole::CurrentEntrySymbolicRole)] = written;
                cached[role(FeatureRole::ValueTextRole)] = QString::fromStdString(entry->DisplayName());
                break;
            }
            // Types without a value to set, such as a category, are refused without a journal
            // line.
            default:
                return false;
        }
        const QString displayName = data(role(FeatureRole::DisplayNameRole)).toString();
        if (type == static_cast<int>(nodes::NodeType::Command)) {
            logLine(QStringLiteral("-> [%1] Executing command ...").arg(displayName), prefix_,
                    crumbix::log::Level::Info);
        } else {
            logLine(
                QStringLiteral("-> [%1] Set value from %2 to %3").arg(displayName, old.toString(), value.toString()),
                prefix_, crumbix::log::Level::Info);
        }
        // What is cached is the written value, which rounding and limits may have changed, while
        // the journal line above quotes the requested one.
        if (written.isValid()) {
            cached[role(FeatureRole::ValueRole)] = written;
            setCacheData(cached);
        }
        return true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("-> [%1] Couldn't set value '%2': %3")
                    .arg(cache_->value(role(FeatureRole::NameRole)).toString(), value.toString(),
                         QString::fromUtf8(e.what())),
                prefix_, crumbix::log::Level::Warning);
        // Makes an editor that already shows the refused value return to the cached one.
        announceUnchanged();
        return false;
    }
}

// Compares names among the nodes that select this one. If they can't be read, the answer is the
// same as for no selector, and the callers refuse the request.
bool Feature::hasSelector(const QString& selectorName) const
{
    if (!node_) {
        return false;
    }
    try {
        const std::string name = selectorName.toStdString();
        for (const auto& selecting : node_->SelectingNodes()) {
            if (selecting && selecting->Name() == name) {
                return true;
            }
        }
    } catch (const std::exception&) {
    }
    return false;
}

// Reads this feature's values for one selector entry from the selector's cached table, without
// moving the selector. An entry or feature that isn't in the table gives a default SelectorValues.
SelectorValues Feature::selectorData(const Feature* selector, const QVariant& selectorValue) const
{
    const QString selectorName = selector->roleData(role(FeatureRole::NameRole)).toString();
    if (!hasSelector(selectorName)) {
        logLine(name_ + " doesn't have a selector " + selectorName, "Feature::selectorData",
                crumbix::log::Level::Warning);
        return {};
    }
    const QVariant table = selector->data(role(FeatureRole::SelectorBlockRole));
    if (table.userType() != qMetaTypeId<SelectorBlock>()) {
        logLine("Unable to convert to SelectorBlock!", "Feature::selectorData", crumbix::log::Level::Warning);
        return {};
    }
    return table.value<SelectorBlock>().value(selectorValue.toString()).value(name_);
}

// Asked of the node map, not of the cache: a write of the selector a moment ago, from the
// background writer, may not have reached the cache yet, and the value would land under it.
bool Feature::showsEntry(const QVariant& entry) const
{
    // A selector of another type is reported as not showing the entry, so setSelectorData writes
    // it each time.
    if (nodeType() != static_cast<int>(nodes::NodeType::Enumeration)) {
        return false;
    }
    const auto current = downcast<nodes::EnumerationNode>(node_, "EnumerationNode")->CurrentEntry();
    // Compares symbolic values alone. An entry given by its display name can come out as not
    // shown; the selector is then written again, and writeEnumeration accepts either name.
    return current != nullptr && QString::fromStdString(current->SymbolicValue()) == entry.toString();
}

// Moves the selector to the wanted entry if needed, then writes this feature. The selector is left
// on that entry afterwards.
bool Feature::setSelectorData(Feature* selector, const QVariant& selectorValue, const QVariant& value)
{
    const QString selectorName = selector->data(role(FeatureRole::NameRole)).toString();
    if (!hasSelector(selectorName)) {
        logLine(name_ + " doesn't have a selector " + selectorName, "Feature::selectorData",
                crumbix::log::Level::Warning);
        return false;
    }
    try {
        // One lock spans both writes. Between two separate ones, another thread using the lock
        // could move the selector and the value would land under a different entry.
        const auto lock = nodeMap_->Lock();
        if (selector->cache_ != nullptr) {
            // Has to come before showsEntry: while a put-back is owed, the node may stand on an
            // entry that it is about to leave, and the check would answer for the wrong one.
            selector->cache_->putBackOwed();
        }
        const bool selected = selector->showsEntry(selectorValue) || selector->writeValue(selectorValue);
        // If the selector couldn't be moved, the value isn't written, as it would change whichever
        // entry is selected now.
        return selected && writeValue(value);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("-> [%1] Couldn't set value '%2': %3")
                    .arg(name_, value.toString(), QString::fromUtf8(e.what())),
                prefix_, crumbix::log::Level::Warning);
        return false;
    }
}

}  // namespace liblumeyard
