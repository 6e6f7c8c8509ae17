// One group of the settings store as its owner reads it: every value is checked against the
// type and range the owner writes. A key that is present but fails its check gives the default
// and one journal line; a missing key gives the default quietly. The file is the user's, so a
// hand-edited or damaged value must never reach the program.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>

#include "framework/FrameworkExport.h"

class LUMEYARD_FRAMEWORK_EXPORT StoredGroup {
public:
    // Reads the whole group from the settings store.
    explicit StoredGroup(const QString& group);
    StoredGroup(const QString& group, QMap<QString, QVariant> values);

    bool contains(const QString& key) const { return values_.contains(key); }
    QVariant raw(const QString& key) const { return values_.value(key); }

    // "true" or "false" as the INI file gives them back, or a bool.
    bool boolean(const QString& key, bool fallback) const;
    int integer(const QString& key, int minimum, int maximum, int fallback) const;
    // Finite and within the bounds.
    double real(const QString& key, double minimum, double maximum, double fallback) const;
    QString text(const QString& key, const QString& fallback) const;
    // A stored view state or geometry that `fits` accepts; empty when missing or refused.
    QByteArray viewState(const QString& key, const std::function<bool(const QByteArray&)>& fits) const;

    // The journal line for a value that its reader refused for a reason of its own.
    void refuse(const QString& key) const;

private:
    QString group_;
    QMap<QString, QVariant> values_;
};
