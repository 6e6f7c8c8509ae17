/*
 * Roles from kFirst to kLast live in a flat table, with a bit in present_ for each one set; other
 * roles go to other_.
 */
#include "liblumeyard/RoleMap.h"

namespace liblumeyard {

QVariant& RoleMap::operator[](int role)
{
    if (!inTable(role)) {
        return other_[role];
    }
    // Sized at the first access here, so value() must test the bit before it indexes the table.
    if (table_.isEmpty()) {
        table_.resize(kCount);
    }
    present_ |= bit(role);
    return table_[role - kFirst];
}

QVariant RoleMap::value(int role) const
{
    if (!inTable(role)) {
        return other_.value(role);
    }
    return (present_ & bit(role)) != 0 ? table_.at(role - kFirst) : QVariant();
}

bool RoleMap::contains(int role) const
{
    return inTable(role) ? (present_ & bit(role)) != 0 : other_.contains(role);
}

bool RoleMap::replace(int role, const QVariant& value)
{
    // operator[] would add a missing role.
    if (!contains(role)) {
        return false;
    }
    (*this)[role] = value;
    return true;
}

QVector<int> RoleMap::keys() const
{
    QVector<int> keys;
    const auto otherKeys = other_.keys();
    auto other = otherKeys.cbegin();
    // Ascending overall only if other_ lists its keys ascending: those below kFirst, the table's,
    // then the rest.
    for (; other != otherKeys.cend() && *other < kFirst; ++other) {
        keys << *other;
    }
    for (int role = kFirst; role <= kLast; ++role) {
        if ((present_ & bit(role)) != 0) {
            keys << role;
        }
    }
    for (; other != otherKeys.cend(); ++other) {
        keys << *other;
    }
    return keys;
}

}  // namespace liblumeyard
