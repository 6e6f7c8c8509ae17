/*
 * Stateless helpers around the names of image files: they build and take apart save dialog
 * filters, gather failed saves into one message box, look up which names a folder holds and pass
 * lines to the journal. A filter made by writerFilters is what suffixOfFilter later takes apart,
 * so the two have to agree on its form. Names cross to the POSIX calls through QFile::encodeName
 * and come back through decodeName, which keeps listed names comparable with composed ones.
 */
#include "ImageFileNames.h"

#include <QFile>
#include <QImageWriter>
#include <QStringList>
#include <dirent.h>
#include <cerrno>
#include <sys/stat.h>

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
    // "png-Format (*.png)" splits into "png-Format (*" and "png)", and dropping the bracket leaves
    // "png". A filter without a dot, an empty one included, gives an empty suffix.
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

void showImageFailures(QWidget* parent, const QString& title, const QVector<SaveImageUseCase::Failure>& failures)
{
    // Both texts go into one arg call, which fills the places in a single pass, so a "%2" within a
    // file name stays as it is.
    const auto line = [](const SaveImageUseCase::Failure& failure) {
        return QStringLiteral("%1: %2").arg(failure.fileName, failure.reason);
    };
    if (failures.size() == 1) {
        WindowDialogs::instance().warning(parent, title,
                                          QStringLiteral("Couldn't save image ") + line(failures.first()));
    } else if (failures.size() > 1) {
        QStringList all;
        for (const auto& failure : failures) {
            all << line(failure);
        }
        WindowDialogs::instance().detailedWarning(parent, title,
                                                  QStringLiteral("Couldn't save %1 images.\nFirst: %2\nLast: %3")
                                                      .arg(failures.size())
                                                      .arg(line(failures.first()), line(failures.last())),
                                                  all.join(QLatin1Char('\n')));
    }
}

bool isTaken(const QString& fileName)
{
    // lstat looks at a link itself and not at its target, which is why a dangling link counts too.
    struct stat status {};
    return ::lstat(QFile::encodeName(fileName).constData(), &status) == 0;
}

QString suffixed(const QString& fileName, int number)
{
    // A dot counts only behind the last slash: "/a/shot.png" becomes "/a/shot_001.png", but
    // "/a.b/shot" becomes "/a.b/shot_001".
    const int dot = fileName.lastIndexOf('.');
    const int at = dot > fileName.lastIndexOf('/') ? dot : fileName.size();
    return QString(fileName).insert(at, QStringLiteral("_%1").arg(number, 3, 10, QLatin1Char('0')));
}

QString nameInFolder(const QString& fileName)
{
    // Without a slash the index is -1, and the whole name is returned.
    return fileName.mid(fileName.lastIndexOf('/') + 1);
}

bool listFolder(const QString& fileName, QSet<QString>* names, int mostEntries)
{
    const int slash = fileName.lastIndexOf('/');
    // "shot.png" lists ".", "/shot.png" lists "/" and "/data/shot.png" lists "/data".
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : fileName.left(slash);
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (listing == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // the two apart.
    errno = 0;
    int read = 0;
    const dirent* entry = nullptr;
    // Reading comes before the count test, so a folder of exactly `mostEntries` entries, "." and
    // ".." counted, still reaches the null at its end. One entry more leaves `entry` set, and the
    // listing counts as cut short.
    while ((entry = ::readdir(listing)) != nullptr && read < mostEntries) {
        names->insert(QFile::decodeName(entry->d_name));
        ++read;
    }
    // A listing cut short would hide names that are taken.
    const bool whole = entry == nullptr && errno == 0;
    ::closedir(listing);
    return whole;
}

void logLine(const QString& message, int level)
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), "[Images]", "", "",
                                          static_cast<crumbix::log::Level>(level), 0);
}

}  // namespace imagefilenames
