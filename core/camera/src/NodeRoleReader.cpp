/*
 * Reads one node into a map of roles, holding the node map's lock throughout. readNodeRoles first
 * puts back a selector entry owed from an earlier walk, then lets DevicePin choose the interface's
 * device entry, and readInto fills the general roles, the range, the value and the selecting
 * feature. That order matters, as later steps look up NameRole and LengthRole among the roles
 * already stored. A writable enumeration listed as a selector is also walked entry by entry into a
 * table. Two guard objects put moved selectors back, and a failure becomes a log line or goes to
 * the caller with the roles read so far.
 */
#include "NodeRoleReader.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <stdexcept>

#include "CameraLog.h"
#include "LinkState.h"
#include "NodeHelpers.h"
#include "OpenReads.h"
#include "kestrel/core/nodes/TypedNodes.h"

namespace liblumeyard {

namespace nodes = kestrel::core::nodes;

namespace {

// The cache policy handed to the value and current-entry reads below, so that they follow one
// rule.
constexpr int kRead = KESTREL_CACHE_POLICY_DEFAULT;
// How long a pool thread gives a loss to be heard after a read failed at the port.
constexpr std::chrono::milliseconds kLossHeardWithin{150};

// NameRole is the first role readInto stores, so a read that fails later still has a name for its
// title. A first try that fails before it, say while the device selector is being set, gives the
// prefix and a space alone.
std::string readFailureTitle(const std::string& prefix, const RoleMap& partial)
{
    return prefix + " " + partial.value(role(FeatureRole::NameRole)).toString().toStdString();
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// Status 2 is available but not readable: such a node gets its range and not its value. readInto
// stops early for whatever this rejects.
bool isAvailable(nodes::NodeAccessStatus status)
{
    const auto s = static_cast<int>(status);
    return s >= 2 && s <= 4;
}

// The same numbers as IsReadableRole in readInto; the two have to change together, or a node shown
// as readable would have no value.
bool isReadable(nodes::NodeAccessStatus status)
{
    const auto s = static_cast<int>(status);
    return s == 3 || s == 4;
}

// The four parts are looked up by name in the node's own map, whatever node is passed; the callers
// check for the AOI category. Offsets 8 and 4 with a size of 640 by 480 give "[(8,4), 640 x 480]".
QString aoiText(const nodes::Node& node)
{
    const auto map = node.ParentNodeMap();
    auto part = [&](const char* name) {
        return QString::number(map->LookupNode<nodes::IntegerNode>(name)->Value(kRead));
    };
    return QStringLiteral("[(%1,%2), %3 x %4]").arg(part("OffsetX"), part("OffsetY"), part("Width"), part("Height"));
}

void readIntegerRange(const std::shared_ptr<nodes::Node>& node, RoleMap& out)
{
    const auto n = downcast<nodes::IntegerNode>(node, "IntegerNode");
    out[role(FeatureRole::MinimumRole)] = static_cast<qint64>(n->Minimum());
    out[role(FeatureRole::MaximumRole)] = static_cast<qint64>(n->Maximum());
    const QVariant increment = integerIncrement(*n);
    // An unknown increment type comes back as an invalid variant, and the role is then left out
    // instead of being stored empty.
    if (increment.isValid()) {
        out[role(FeatureRole::IncrementRole)] = increment;
    }
    out[role(FeatureRole::HasIncrementRole)] = true;
    out[role(FeatureRole::UnitRole)] = text(n->Unit());
    out[role(FeatureRole::RepresentationRole)] = QVariant::fromValue(n->Representation());
    // Empty lists and not absent roles, so a lookup of either gives a list for a number too.
    out[role(FeatureRole::EntryDisplayNamesRole)] = QStringList();
    out[role(FeatureRole::UnavailableEntryDisplayNamesRole)] = QStringList();
}

// The integer range's counterpart, with display notation and precision added; its default step
// comes from floatIncrement.
void readFloatRange(const std::shared_ptr<nodes::Node>& node, RoleMap& out)
{
    const auto n = downcast<nodes::FloatNode>(node, "FloatNode");
    out[role(FeatureRole::MinimumRole)] = n->Minimum();
    out[role(FeatureRole::MaximumRole)] = n->Maximum();
    const QVariant increment = floatIncrement(*n);
    if (increment.isValid()) {
        out[role(FeatureRole::IncrementRole)] = increment;
    }
    out[role(FeatureRole::HasIncrementRole)] = true;
    out[role(FeatureRole::UnitRole)] = text(n->Unit());
    out[role(FeatureRole::RepresentationRole)] = QVariant::fromValue(n->Representation());
    out[role(FeatureRole::DisplayNotationRole)] = QVariant::fromValue(n->DisplayNotation());
    out[role(FeatureRole::DisplayPrecisionRole)] = static_cast<qint64>(n->DisplayPrecision());
    out[role(FeatureRole::EntryDisplayNamesRole)] = QStringList();
    out[role(FeatureRole::UnavailableEntryDisplayNamesRole)] = QStringList();
}

// The symbolic names, display names, tool tips and descriptions are parallel lists: index i is the
// same entry in each. Whatever skips an entry must skip it in all four, as the null check does.
void readEnumerationRange(const std::shared_ptr<nodes::Node>& node, RoleMap& out)
{
    const auto n = downcast<nodes::EnumerationNode>(node, "EnumerationNode");
    QStringList symbolics, displayNames, unavailable, toolTips, descriptions;
    for (const auto& entry : n->Entries()) {
        if (!entry) {
            continue;
        }
        symbolics << text(entry->SymbolicValue());
        const QString displayName = text(entry->DisplayName());
        displayNames << displayName;
        toolTips << text(entry->ToolTip());
        descriptions << text(entry->Description());
        const auto status = static_cast<int>(entry->AccessStatus());
        // An unavailable entry stays in the full lists and is named a second time here, by its
        // display name and not its symbolic one.
        if (status == 0 || status == 1) {
            unavailable << displayName;
        }
    }
    // With no current entry both text roles are still stored, as empty strings.
    const auto current = n->CurrentEntry(kRead);
    out[role(FeatureRole::CurrentEntrySymbolicRole)] = current ? text(current->SymbolicValue()) : QString();
    out[role(FeatureRole::ValueTextRole)] = current ? text(current->DisplayName()) : QString();
    out[role(FeatureRole::EntrySymbolicsRole)] = symbolics;
    out[role(FeatureRole::EntryDisplayNamesRole)] = displayNames;
    out[role(FeatureRole::UnavailableEntryDisplayNamesRole)] = unavailable;
    out[role(FeatureRole::EntryToolTipsRole)] = toolTips;
    out[role(FeatureRole::EntryDescriptionsRole)] = descriptions;
}

// Runs for an available node, before readValue. The AOI category and an enumeration entry get
// ValueRole here already, so they have one even where the status allows no read of the value;
// where it does, readValue writes it again. Types without a case add nothing.
void readRange(const std::shared_ptr<nodes::Node>& node, nodes::NodeType type, RoleMap& out)
{
    switch (type) {
        case nodes::NodeType::Integer:
            readIntegerRange(node, out);
            break;
        case nodes::NodeType::Float:
            readFloatRange(node, out);
            break;
        case nodes::NodeType::String:
            out[role(FeatureRole::LengthRole)] =
                static_cast<qint64>(downcast<nodes::StringNode>(node, "StringNode")->MaximumLength());
            break;
        case nodes::NodeType::Register: {
            const auto n = downcast<nodes::RegisterNode>(node, "RegisterNode");
            out[role(FeatureRole::AddressRole)] = static_cast<qint64>(n->Address());
            out[role(FeatureRole::LengthRole)] = static_cast<qint64>(n->Length());
            break;
        }
        case nodes::NodeType::Category:
            if (out.value(role(FeatureRole::NameRole)).toString() == QLatin1String("AOI")) {
                out[role(FeatureRole::ValueRole)] = aoiText(*node);
            }
            break;
        case nodes::NodeType::Enumeration:
            readEnumerationRange(node, out);
            break;
        case nodes::NodeType::EnumerationEntry:
            out[role(FeatureRole::ValueRole)] =
                static_cast<qint64>(downcast<nodes::EnumerationEntryNode>(node, "EnumerationEntryNode")->Value());
            break;
        default:
            break;
    }
}

// One cell of a selector's table: what a selected node reads while the selector stands on the
// current entry. A string has its maximum length as maximum, and a type without a case carries its
// access status alone.
SelectorValues selectorValuesOf(const std::shared_ptr<nodes::Node>& node, nodes::NodeAccessStatus status)
{
    SelectorValues values;
    values.accessStatus = QVariant::fromValue(status);
    switch (node->Type()) {
        case nodes::NodeType::Integer: {
            const auto n = downcast<nodes::IntegerNode>(node, "IntegerNode");
            values.minimum = static_cast<qint64>(n->Minimum());
            values.maximum = static_cast<qint64>(n->Maximum());
            values.increment = integerIncrement(*n);
            values.value = static_cast<qint64>(n->Value(kRead));
            break;
        }
        case nodes::NodeType::Float: {
            const auto n = downcast<nodes::FloatNode>(node, "FloatNode");
            values.minimum = n->Minimum();
            values.maximum = n->Maximum();
            values.increment = floatIncrement(*n);
            values.value = n->Value(kRead);
            break;
        }
        case nodes::NodeType::Boolean:
            values.value = downcast<nodes::BooleanNode>(node, "BooleanNode")->Value(kRead);
            break;
        case nodes::NodeType::String: {
            const auto n = downcast<nodes::StringNode>(node, "StringNode");
            values.maximum = static_cast<qint64>(n->MaximumLength());
            values.value = text(n->Value(kRead));
            break;
        }
        default:
            break;
    }
    return values;
}

// Puts the selector back on the entry it had and the callback back on, on every way out. Where
// the link drops, the entry is owed to the camera: the cache's next read puts it back.
class SelectorWalkGuard {
public:
    SelectorWalkGuard(const NodeReadContext& context, std::shared_ptr<nodes::EnumerationNode> selector)
        : context_(context), selector_(std::move(selector))
    {
        // Off before the first switch, so that the cache's callback does not run for entries only
        // the walk passes through.
        context_.setCallbackRegistered(false);
        remembered_ = selector_->CurrentEntry(kRead);
        // Starting on the remembered entry lets owe tell a walk that has moved the selector from
        // one that has not.
        on_ = remembered_;
    }
    // May run while a failed switch is unwinding the walk, where a second exception would end the
    // program, so a put-back that fails is caught and turned into a debt and a warning.
    ~SelectorWalkGuard()
    {
        try {
            if (remembered_) {
                selector_->SetCurrentEntry(remembered_->Value());
            }
        } catch (const std::exception& e) {
            // Where the selector was left is told even of a camera that went.
            const std::string left = owe();
            const std::string message = std::string("Couldn't update value: ") + e.what() + left;
            const std::string title = context_.prefix + " " + selector_->Name();
            // An open judges its failed reads at its end; the entry stays owed all the same.
            const bool opening = OpenReads::current() != nullptr;
            // With nothing owed, the failure is weighed against the link first. Waiting is ruled
            // out because readNodeRoles still holds the node map's lock here. With an entry owed,
            // the warning is written at once, whatever the link says.
            if (!opening && left.empty()) {
                logUnlessCameraWent(context_, message, title, false);
            } else if (!opening) {
                logLine(message, title, crumbix::log::Level::Warning);
            }
        }
        // Comes after the put-back, so that the return to the old entry is not reported as a
        // change either.
        context_.setCallbackRegistered(true);
    }
    SelectorWalkGuard(const SelectorWalkGuard&) = delete;
    SelectorWalkGuard& operator=(const SelectorWalkGuard&) = delete;

    // Before and after each switch: a switch the link cut may have reached the camera.
    void moving(std::shared_ptr<nodes::EnumerationEntryNode> entry) { tried_ = std::move(entry); }
    // Reached only if the switch did not throw. After a throw, tried_ names the new entry while
    // on_ still names the one before it.
    void moved() { on_ = tried_; }

private:
    // Keeps the entry for the next read; the sentence that says where the selector was left.
    std::string owe() const noexcept
    {
        // Nothing is owed when the start entry is unknown, no switch was completed or tried, or
        // the walk has only touched the start entry. Entries are compared as pointers, not by
        // name.
        if (!remembered_ || !on_ || !tried_ || (on_ == remembered_ && tried_ == remembered_) ||
            context_.left == nullptr) {
            return {};
        }
        try {
            // Started on A with the switch to B failing, on_ is A and tried_ is B, so B is named
            // as left. With B set and the switch to C failing, left is B and tried is C;
            // putBackLeft accepts either.
            const auto& left = on_ != remembered_ ? on_ : tried_;
            *context_.left = std::make_unique<LeftSelector>(LeftSelector{
                remembered_->Value(), remembered_->SymbolicValue(), left->SymbolicValue(), tried_->SymbolicValue()});
            return ". '" + selector_->Name() + "' was left on '" + (*context_.left)->left + "' instead of '" +
                   (*context_.left)->original + "' until the camera answers again";
        } catch (const std::exception&) {
            return {};
        }
    }

    const NodeReadContext& context_;
    std::shared_ptr<nodes::EnumerationNode> selector_;
    std::shared_ptr<nodes::EnumerationEntryNode> remembered_;
    std::shared_ptr<nodes::EnumerationEntryNode> on_;     // the entry the walk last set
    std::shared_ptr<nodes::EnumerationEntryNode> tried_;  // the one it was setting
};

// Switches the selector through its available entries and reads the selected nodes under each one.
// The result is keyed by the entry's symbolic name, then by node name. An exception drops the
// whole table, and the guard still tries to put the selector back.
SelectorBlock readSelectorTable(const NodeReadContext& context, const std::shared_ptr<nodes::EnumerationNode>& selector,
                                const std::vector<std::shared_ptr<nodes::Node>>& selected)
{
    SelectorWalkGuard guard(context, selector);
    SelectorBlock block;
    for (const auto& entry : selector->Entries()) {
        if (!entry) {
            continue;
        }
        const auto entryStatus = static_cast<int>(entry->AccessStatus());
        if (entryStatus == 0 || entryStatus == 1) {
            continue;
        }
        guard.moving(entry);
        selector->SetCurrentEntry(entry->Value());
        guard.moved();
        QMap<QString, SelectorValues> table;
        for (const auto& node : selected) {
            // Asked again after each switch, since a node's access can depend on the entry
            // selected. A node unavailable under one entry is missing from that entry's table
            // only.
            const auto status = node->AccessStatus();
            const auto s = static_cast<int>(status);
            if (s == 0 || s == 1) {
                continue;
            }
            table[text(node->Name())] = selectorValuesOf(node, status);
        }
        // Stored even when empty, so an entry that was walked can be told from one that was
        // skipped as unavailable.
        block[text(entry->SymbolicValue())] = table;
    }
    return block;
}

// Needs NameRole, and for a register LengthRole, already in `out`; readInto therefore calls it
// after readRange, and only for a readable status.
void readValue(const NodeReadContext& context, nodes::NodeType type, nodes::NodeAccessStatus status, RoleMap& out)
{
    const auto& node = context.node;
    const int value = role(FeatureRole::ValueRole);
    switch (type) {
        case nodes::NodeType::Integer:
            out[value] = static_cast<qint64>(downcast<nodes::IntegerNode>(node, "IntegerNode")->Value(kRead));
            break;
        case nodes::NodeType::Boolean:
            out[value] = downcast<nodes::BooleanNode>(node, "BooleanNode")->Value(kRead);
            break;
        case nodes::NodeType::Float:
            out[value] = downcast<nodes::FloatNode>(node, "FloatNode")->Value(kRead);
            break;
        case nodes::NodeType::String:
            out[value] = text(downcast<nodes::StringNode>(node, "StringNode")->Value(kRead));
            break;
        case nodes::NodeType::Register: {
            const auto n = downcast<nodes::RegisterNode>(node, "RegisterNode");
            // At most four bytes of a register are read as its value: a length of 16 reads 4, a
            // length of 2 reads 2. LengthRole keeps the full length.
            const int length = qBound(0, out.value(role(FeatureRole::LengthRole)).toInt(), 4);
            const auto bytes = n->Read(static_cast<size_t>(length), kRead);
            // QByteArray copies the bytes here, so the value outlives the local buffer.
            out[value] = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
            break;
        }
        case nodes::NodeType::Category:
            if (out.value(role(FeatureRole::NameRole)).toString() == QLatin1String("AOI")) {
                out[value] = aoiText(*node);
            }
            break;
        case nodes::NodeType::Enumeration: {
            const auto n = downcast<nodes::EnumerationNode>(node, "EnumerationNode");
            const auto current = n->CurrentEntry(kRead);
            out[value] = current ? text(current->SymbolicValue()) : QString();
            const QString name = out.value(role(FeatureRole::NameRole)).toString();
            // The walk writes to the camera, so it needs an entry that can be both read, to
            // remember it, and written, to switch and restore it. A selector with any other status
            // gets its value without a table.
            if (context.selectorNames.contains(name) && status == nodes::NodeAccessStatus::ReadWrite) {
                const auto selected = n->SelectedNodes();
                if (!selected.empty()) {
                    out[role(FeatureRole::SelectorBlockRole)] =
                        QVariant::fromValue(readSelectorTable(context, n, selected));
                }
            }
            break;
        }
        case nodes::NodeType::EnumerationEntry:
            out[value] =
                static_cast<qint64>(downcast<nodes::EnumerationEntryNode>(node, "EnumerationEntryNode")->Value());
            break;
        default:
            break;
    }
}

// Only the first selecting node is recorded, with its name and its current value: a number for an
// integer, the symbolic name for an enumeration.
void readSelectedBy(const std::shared_ptr<nodes::Node>& node, RoleMap& out)
{
    const auto selecting = node->SelectingNodes();
    if (selecting.empty() || !selecting.front()) {
        return;
    }
    const auto& selector = selecting.front();
    QVariantMap selectedBy;
    selectedBy[QStringLiteral("Name")] = text(selector->Name());
    const auto type = selector->Type();
    if (type == nodes::NodeType::Integer) {
        selectedBy[QStringLiteral("Value")] =
            static_cast<qint64>(downcast<nodes::IntegerNode>(selector, "IntegerNode")->Value(kRead));
    } else if (type == nodes::NodeType::Enumeration) {
        const auto current = downcast<nodes::EnumerationNode>(selector, "EnumerationNode")->CurrentEntry(kRead);
        selectedBy[QStringLiteral("Value")] = current ? text(current->SymbolicValue()) : QString();
    } else {
        // Ends the whole read as a failure. The value has been stored by then, so it stays among
        // the roles handed back.
        throw std::runtime_error("Detected GenICam GenAPI standard violation! Node of type '" +
                                 nodeTypeName(static_cast<int>(type)) + "' cannot be a selector!");
    }
    out[role(FeatureRole::SelectedByRole)] = selectedBy;
}

// Whether the node is the interface's device selector or one of the rows it selects.
bool describesSelectedDevice(const nodes::Node& node)
{
    static const std::string selector = "DeviceSelector";
    // The selector is pinned as well as its rows, so its own value reads as the camera's entry.
    if (node.Name() == selector) {
        return true;
    }
    const auto selecting = node.SelectingNodes();
    return std::any_of(selecting.begin(), selecting.end(),
                       [](const std::shared_ptr<nodes::Node>& s) { return s && s->Name() == selector; });
}

// The interface's map is shared by its cameras, the module tree and the network dialogs, each of
// which moves "DeviceSelector": a camera's row is read with the selector on the camera's own
// entry, which is put back within the same hold of the lock, so that no reader sees it move and
// no change is reported for it.
class DevicePin {
public:
    explicit DevicePin(const NodeReadContext& context) : context_(context) {}
    ~DevicePin()
    {
        try {
            // Still false when the selector was on the right entry from the start; nothing is
            // written then.
            if (moved_) {
                selector_->SetValue(original_);
            }
        } catch (const std::exception&) {
            // The next reader sets the selector it needs.
        }
    }
    DevicePin(const DevicePin&) = delete;
    DevicePin& operator=(const DevicePin&) = delete;

    // False while the camera's device is not in the interface's list.
    bool select()
    {
        // Without a pinned device, or for a node the selector does not govern, id_ stays null:
        // held then answers true and the destructor writes nothing.
        if (context_.pinnedDevice.empty() || !describesSelectedDevice(*context_.node)) {
            return true;
        }
        selector_ = downcast<nodes::IntegerNode>(context_.nodeMap->LookupNode<nodes::Node>("DeviceSelector"),
                                                 "IntegerNode");
        id_ = downcast<nodes::StringNode>(context_.nodeMap->LookupNode<nodes::Node>("DeviceID"), "StringNode");
        original_ = selector_->Value(kRead);
        if (id_->Value(kRead) == context_.pinnedDevice) {
            return true;
        }
        const int64_t last = selector_->Maximum();
        // The original entry was compared just above. With original 2 and maximum 3, the entries
        // tried are 0, 1 and 3.
        for (int64_t entry = 0; entry <= last; ++entry) {
            if (entry == original_) {
                continue;
            }
            // Set before the write, because a write that throws may still have moved the selector
            // and has to be undone.
            moved_ = true;
            selector_->SetValue(entry);
            if (id_->Value(kRead) == context_.pinnedDevice) {
                return true;
            }
        }
        // The selector is now on the last entry tried and goes back when the pin is destroyed. The
        // caller passes the false on to readInto, which then reads no values under that wrong
        // entry.
        return false;
    }

    // Whether the selected entry still names the camera's device after a read: the producer
    // updates its list outside the map's lock, so an entry may have moved under the read.
    bool held() const { return id_ == nullptr || id_->Value(kRead) == context_.pinnedDevice; }

private:
    const NodeReadContext& context_;
    std::shared_ptr<nodes::IntegerNode> selector_;
    // Null unless select had to look at the device list; held relies on that.
    std::shared_ptr<nodes::StringNode> id_;
    int64_t original_ = 0;
    bool moved_ = false;
};

// `listed` false: the node describes a device that is not there, and reads as unavailable.
void readInto(const NodeReadContext& context, RoleMap& out, bool listed)
{
    const auto& node = context.node;
    out[role(FeatureRole::NameRole)] = text(node->Name());
    out[role(FeatureRole::DisplayNameRole)] = text(node->DisplayName());
    out[role(FeatureRole::DescriptionRole)] = text(node->Description());
    out[role(FeatureRole::ToolTipRole)] = text(node->ToolTip());
    out[role(FeatureRole::VisibilityRole)] = QVariant::fromValue(node->Visibility());
    // Status 1 counts as implemented but neither readable nor writable, and isAvailable rejects
    // it. The row of an absent device thus keeps its name, type and descriptions and gets no range
    // or value.
    const auto status = listed ? node->AccessStatus() : static_cast<nodes::NodeAccessStatus>(1);
    out[role(FeatureRole::AccessStatusRole)] = QVariant::fromValue(status);
    const auto type = node->Type();
    out[role(FeatureRole::TypeRole)] = QVariant::fromValue(type);
    out[role(FeatureRole::CachingModeRole)] = QVariant::fromValue(node->CachingMode());
    out[role(FeatureRole::PollingTimeRole)] = static_cast<qint64>(node->PollingTime());
    const int s = static_cast<int>(status);
    out[role(FeatureRole::IsImplementedRole)] = s != 0;
    out[role(FeatureRole::IsReadableRole)] = s == 3 || s == 4;
    out[role(FeatureRole::IsWritableRole)] = s == 2 || s == 4;
    if (!isAvailable(status)) {
        return;
    }
    // The range goes first, since readValue takes a register's length from it.
    readRange(node, type, out);
    if (isReadable(status)) {
        readValue(context, type, status, out);
    }
    readSelectedBy(node, out);
}

}  // namespace

// Types 0 and 2 step by 1, and type 1 asks the node. The invalid variant for other types is what
// makes readIntegerRange leave the role out.
QVariant integerIncrement(const nodes::IntegerNode& node)
{
    switch (node.IncrementType()) {
        case 0:
        case 2:
            return 1;
        case 1:
            return static_cast<qint64>(node.Increment());
        default:
            return {};
    }
}

// As for integers, but types 0 and 2 step by 0.01.
QVariant floatIncrement(const nodes::FloatNode& node)
{
    switch (node.IncrementType()) {
        case 0:
        case 2:
            return 0.01;
        case 1:
            return node.Increment();
        default:
            return {};
    }
}

void registerFeatureTypes()
{
    // A static local is initialised once, even when several threads arrive together, so repeated
    // calls cost nothing.
    static const bool registered = [] {
        qRegisterMetaType<SelectorValues>();
        qRegisterMetaType<SelectorBlock>("SelectorBlock");
        qRegisterMetaType<nodes::NodeType>("kestrel::core::nodes::NodeType");
        qRegisterMetaType<nodes::NodeAccessStatus>("kestrel::core::nodes::NodeAccessStatus");
        qRegisterMetaType<nodes::NodeVisibility>("kestrel::core::nodes::NodeVisibility");
        qRegisterMetaType<nodes::NodeCachingMode>("kestrel::core::nodes::NodeCachingMode");
        qRegisterMetaType<nodes::NodeRepresentation>("kestrel::core::nodes::NodeRepresentation");
        qRegisterMetaType<nodes::NodeDisplayNotation>("kestrel::core::nodes::NodeDisplayNotation");
        return true;
    }();
    (void)registered;
}

// Writes at once and does not ask the link, unlike logUnlessCameraWent.
void logReadFailure(const std::string& prefix, const RoleMap& partial, const std::string& failure)
{
    logLine("Couldn't update value: " + failure, readFailureTitle(prefix, partial), crumbix::log::Level::Warning);
}

void logUnlessCameraWent(const NodeReadContext& context, const std::string& message, const std::string& title,
                         bool mayWait)
{
    // The pointer is copied because the delayed check below may run after the context is gone.
    const std::shared_ptr<const LinkState> link = context.link;
    QCoreApplication* app = QCoreApplication::instance();
    if (!link || app == nullptr) {
        logLine(message, title, crumbix::log::Level::Warning);
        return;
    }
    if (mayWait && QThread::currentThread() != app->thread()) {
        // Returns as soon as a loss is heard. One heard 40 ms after the failure suppresses the
        // line; one heard after 200 ms comes too late, as the line was written at 150.
        if (!link->lost(kLossHeardWithin)) {
            logLine(message, title, crumbix::log::Level::Warning);
        }
        return;
    }
    if (link->lost(std::chrono::milliseconds(0))) {
        return;
    }
    // The timer is started from the application's own thread because it needs a running event
    // loop, which a pool thread may not have. The caller returns at once, and the link is asked
    // again when the timer fires.
    QMetaObject::invokeMethod(
        app,
        [link, message, title] {
            QTimer::singleShot(kLossHeardWithin, QCoreApplication::instance(), [link, message, title] {
                if (!link->lost(std::chrono::milliseconds(0))) {
                    logLine(message, title, crumbix::log::Level::Warning);
                }
            });
        },
        Qt::QueuedConnection);
}

// A walk the link cut left the selector on another entry: it goes back before anything is read,
// so that the value read and the next walk's start are the user's entry. One set on an entry
// the walk did not leave it on (an edit since, the node map's own put-back) stays there. Returns the one not taken,
// with the reason: whether the camera answers is told by the read after it.
const LeftSelector* putBackLeft(const NodeReadContext& context, std::string& reason)
{
    if (context.left == nullptr || !*context.left) {
        return nullptr;
    }
    try {
        const auto selector = downcast<nodes::EnumerationNode>(context.node, "EnumerationNode");
        const auto current = selector->CurrentEntry(kRead);
        const std::string on = current ? current->SymbolicValue() : std::string();
        // With A owed, B left and C tried, a selector found on B or C is set back to A, and one
        // found on D is not touched.
        if (on == (*context.left)->left || on == (*context.left)->tried) {
            selector->SetCurrentEntry((*context.left)->owed);
        }
        // Reached whether or not an entry was set, as long as nothing threw: a selector standing
        // elsewhere clears the debt too.
        context.left->reset();
        return nullptr;
    } catch (const std::exception& e) {
        reason = e.what();
        // The debt stays in place, and the pointer is good only until context.left is reset or
        // replaced.
        return context.left->get();
    }
}

// Takes the lock itself, as putBackLeft does not. The reason is dropped, and an entry the camera
// refuses stays owed.
void putBackOwed(const NodeReadContext& context)
{
    const auto lock = context.nodeMap->Lock();
    std::string reason;
    putBackLeft(context, reason);
}

// A camera whose selector reads (a lost one reads as unavailable, or fails) but did not take
// the entry back refused it: it is given up, unless this read's walk left the selector again.
void giveUpLeft(const NodeReadContext& context, const RoleMap& read, const LeftSelector* refused,
                const std::string& reason)
{
    // A pointer other than the refused one means this read's walk recorded a new debt, which must
    // be kept. Without a valid value the camera has not shown that it answers, so the old debt
    // waits for the next read.
    if (refused == nullptr || context.left->get() != refused || !read.value(role(FeatureRole::ValueRole)).isValid()) {
        return;
    }
    logLine("'" + context.node->Name() + "' was left on '" + refused->left + "': the camera did not take '" +
                refused->original + "' back (" + reason + ")",
            context.prefix + " " + context.node->Name(), crumbix::log::Level::Warning);
    // Frees what `refused` points to, so it has to follow the log line that uses it.
    context.left->reset();
}

RoleMap readNodeRoles(const NodeReadContext& context, std::optional<std::string>* failure)
{
    RoleMap out;
    std::optional<std::string> failed;
    {
        // Taken outside the try block, so a failure to lock goes to the caller as an exception.
        const auto lock = context.nodeMap->Lock();
        try {
            std::string reason;
            const LeftSelector* refused = putBackLeft(context, reason);
            // A few tries: the list moves only when devices come or go.
            constexpr int kTries = 3;
            // Each try has its own pin, whose destructor returns the selector before the next one
            // starts. If the list still shifts on the third try, that last reading is kept.
            for (int attempt = 1; attempt <= kTries; ++attempt) {
                DevicePin pin(context);
                const bool listed = pin.select();
                // Cleared for each try, so that roles read for another device do not mix with the
                // new ones.
                out = RoleMap();
                readInto(context, out, listed);
                // An unlisted device ends the loop first: the selector is then on some other
                // entry, so held would be false and the search would repeat for nothing.
                if (!listed || pin.held()) {
                    break;
                }
            }
            giveUpLeft(context, out, refused, reason);
        } catch (const std::exception& e) {
            failed = e.what();
        }
    }
    // Decided with the lock let go: a loss on its way may be waited for.
    if (failed && failure != nullptr) {
        *failure = std::move(failed);
    } else if (failed) {
        // May wait for a loss, since other users of the node map are no longer held up by the
        // lock.
        logUnlessCameraWent(context, "Couldn't update value: " + *failed, readFailureTitle(context.prefix, out), true);
    }
    return out;
}

}  // namespace liblumeyard
