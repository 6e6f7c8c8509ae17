// The item-data roles by which every camera feature is read and written, the selector
// tables they carry, and the node enumerations as toolkit types.
#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>
#include <string>

#include "kestrel/core/nodes/Node.h"

namespace liblumeyard {

enum class FeatureRole : int {
    IsReadableRole = 257,
    IsWritableRole = 258,
    IsImplementedRole = 259,
    VisibilityRole = 260,
    VisibleBeginnerRole = 261,
    VisibleExpertRole = 262,
    VisibleGuruRole = 263,
    NameRole = 264,
    DisplayNameRole = 265,
    DescriptionRole = 266,
    ToolTipRole = 267,
    TypeRole = 268,
    ValueRole = 269,
    SelectorBlockRole = 270,
    MinimumRole = 271,
    MaximumRole = 272,
    IncrementRole = 273,
    HasIncrementRole = 274,
    UnitRole = 275,
    RepresentationRole = 276,
    DisplayPrecisionRole = 277,
    DisplayNotationRole = 278,
    EntrySymbolicsRole = 279,
    // 280 is never filled.
    CurrentEntrySymbolicRole = 281,
    ValueTextRole = 282,
    EntryDisplayNamesRole = 283,
    UnavailableEntryDisplayNamesRole = 284,
    EntryToolTipsRole = 285,
    EntryDescriptionsRole = 286,
    SelectedByRole = 287,
    AddressRole = 288,
    LengthRole = 289,
    AccessStatusRole = 290,
    CachingModeRole = 291,
    PollingTimeRole = 292,
    AsynchronousRole = 293,
    NotifyRole = 294,
};

constexpr int toInt(FeatureRole role)
{
    return static_cast<int>(role);
}

// One node's range, value and access status under one selector value; a missing record
// reads as five invalid values.
struct SelectorValues {
    QVariant minimum;
    QVariant maximum;
    QVariant increment;
    QVariant value;
    QVariant accessStatus;
};

// Selector entry's symbolic value -> selected node's name -> its values under that entry.
using SelectorBlock = QMap<QString, QMap<QString, SelectorValues>>;

// "Integer" .. "EnumerationEntry" for 0 .. 8, else empty.
std::string nodeTypeName(int nodeType);

}  // namespace liblumeyard

Q_DECLARE_METATYPE(liblumeyard::SelectorValues)
// Known to the meta-type system by its short name, as "SelectorBlock".
template <>
struct QMetaTypeId<liblumeyard::SelectorBlock> {
    enum { Defined = 1 };
    static int qt_metatype_id()
    {
        static QBasicAtomicInt id = Q_BASIC_ATOMIC_INITIALIZER(0);
        if (const int known = id.loadAcquire()) {
            return known;
        }
        const int registered = qRegisterMetaType<liblumeyard::SelectorBlock>(
            "SelectorBlock", reinterpret_cast<liblumeyard::SelectorBlock*>(quintptr(-1)));
        id.storeRelease(registered);
        return registered;
    }
};
Q_DECLARE_METATYPE(kestrel::core::nodes::NodeType)
Q_DECLARE_METATYPE(kestrel::core::nodes::NodeAccessStatus)
Q_DECLARE_METATYPE(kestrel::core::nodes::NodeVisibility)
Q_DECLARE_METATYPE(kestrel::core::nodes::NodeCachingMode)
Q_DECLARE_METATYPE(kestrel::core::nodes::NodeRepresentation)
Q_DECLARE_METATYPE(kestrel::core::nodes::NodeDisplayNotation)
