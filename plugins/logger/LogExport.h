// The log's export files: tab-separated text or comma-separated values after a fixed header.
#pragma once

#include <QString>
#include <QStringList>

namespace logexport {

enum class Format { Text, Csv };

Format formatOfFilter(const QString& selectedFilter);
QString suffixOf(Format format);

// Gives path the wanted suffix: appended when it has none, in place of its last one otherwise.
QString ensureSuffix(const QString& path, const QString& suffix);

QString headerBlock();
// One record ended by "\n". CSV quotes a field as RFC 4180 does; text turns tabs and line
// breaks inside a field into blanks, so each row stays one line of tab-separated fields.
QString formatRow(const QStringList& fields, Format format);

}  // namespace logexport
