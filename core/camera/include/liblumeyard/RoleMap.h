// The roles of one feature as last read: a table over the feature roles, one allocation and
// shared on copy, where a map of nodes would cost an allocation per role for each of the
// thousands of features a camera's open reads. Other roles, which no read fills, are kept
// apart. Keys come out in ascending order.
#pragma once

#include <QMap>
#include <QVariant>
#include <QVector>
#include <cstdint>

#include "liblumeyard/FeatureRole.h"

namespace liblumeyard {

class RoleMap {
public:
    // Makes the role present (invalid until assigned).
    QVariant& operator[](int role);
    // Invalid for a role that is not present.
    QVariant value(int role) const;
    bool contains(int role) const;
    // Changes a role that is present; false and nothing added for one that is not.
    bool replace(int role, const QVariant& value);
    bool isEmpty() const { return present_ == 0 && other_.isEmpty(); }
    QVector<int> keys() const;

private:
    static constexpr int kFirst = toInt(FeatureRole::IsReadableRole);
    static constexpr int kLast = toInt(FeatureRole::NotifyRole);
    static constexpr int kCount = kLast - kFirst + 1;
    static_assert(kCount <= 64, "one presence bit per role");
    static bool inTable(int role) { return role >= kFirst && role <= kLast; }
    static uint64_t bit(int role) { return uint64_t{1} << (role - kFirst); }

    QVector<QVariant> table_;
    uint64_t present_ = 0;
    QMap<int, QVariant> other_;
};

}  // namespace liblumeyard
