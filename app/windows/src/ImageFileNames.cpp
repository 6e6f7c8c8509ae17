#include "ImageFileNames.h"

#include <QImageWriter>
#include <QStringList>

#include "crumbix/log/Journal.h"
#include "windows/WindowDialogs.h"

namespace imagefilenames {

QString writerFilters()
{
    QStringList filters;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        filters << QStringLiteral("%1-Format (*.%1)").arg(QString::fromLatin1(format));
    }
    return filters.join(";;");
}

QString suffixOfFilter(const QString& filter)
{
    const QStringList pieces = filter.split('.');
    if (pieces.size() < 2) {
        return {};
    }
    return QString(pieces.at(1)).remove(')');
}

void showFailures(QWidget* parent, const QString& title, const QStringList& failures)
{
    if (!failures.isEmpty()) {
        WindowDialogs::instance().warning(parent, title, failures.join(QLatin1Char('\n')));
    }
}

void logLine(const QString& message, int level)
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), "[Images]", "", "",
                                          static_cast<crumbix::log::Level>(level), 0);
}

}  // namespace imagefilenames
