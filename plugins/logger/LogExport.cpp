/*
 * Builds the text of a log export and settles its file name's suffix. The chosen filter text
 * decides the Format, which in turn picks the suffix, the cell separator and whether formatRow
 * passes its fields through csvField or textField. The functions keep no state, so they can be
 * called in any order.
 */
#include "LogExport.h"

#include <QFileInfo>

namespace logexport {

namespace {

QString csvField(const QString& field)
{
    const bool needsQuotes = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                             field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!needsQuotes) {
        return field;
    }
    QString quoted = field;
    // Inner quotes are doubled before the outer ones go on: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString textField(QString field)
{
    for (const QChar c : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n')}) {
        field.replace(c, QLatin1Char(' '));
    }
    return field;
}

}  // namespace

Format formatOfFilter(const QString& selectedFilter)
{
    return selectedFilter.contains(QLatin1String("CSV"), Qt::CaseSensitive) ? Format::Csv : Format::Text;
}

QString suffixOf(Format format)
{
    return format == Format::Csv ? QStringLiteral("csv") : QStringLiteral("txt");
}

QString ensureSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    // Only the last path component is searched, so a dot in a directory name starts no suffix:
    // with csv, /a.b/log becomes /a.b/log.csv and /a.b/x.tar.gz becomes /a.b/x.tar.csv.
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not a suffix.
    if (dot <= 0) {
        return path + QLatin1Char('.') + suffix;
    }
    // The comparison is case-sensitive, so log.CSV becomes log.csv.
    if (name.mid(dot + 1) == suffix) {
        return path;
    }
    const QString directory = path.left(path.size() - name.size());
    return directory + name.left(dot) + QLatin1Char('.') + suffix;
}

QString headerBlock()
{
    return QStringLiteral(
        "Quovera\n"
        "QVR Lumeyard\n"
        "Version 1.4.4.10\n"
        "Copyright (c) 2024-2026 Quovera. All rights reserved.\n"
        "\n");
}

QString formatRow(const QStringList& fields, Format format)
{
    QStringList cells;
    cells.reserve(fields.size());
    for (const QString& field : fields) {
        cells.append(format == Format::Csv ? csvField(field) : textField(field));
    }
    const QString separator = format == Format::Csv ? QStringLiteral(",") : QStringLiteral("\t");
    return cells.join(separator) + QLatin1Char('\n');
}

}  // namespace logexport
