// The log's export files: tab-separated text or comma-separated values after a fixed header.
#pragma once

#include <QString>
#include <QStringList>

class QAbstractItemModel;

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
// The header block and every row of the model, whatever a view filters.
QString exportText(const QAbstractItemModel& model, Format format);

// Empty on success, else what went wrong.
QString writeFile(const QString& path, const QString& text);

}  // namespace logexport
