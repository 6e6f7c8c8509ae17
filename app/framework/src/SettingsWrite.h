// The write of the per-user settings file, guarded: the toolkit's INI writer does not check the
// last flush of its save file, so on a full disk or past a size limit it puts a cut or empty file
// in place of the good one and reports success.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace settingswrite {

// The file as it was before a write: a second link to it, or its bytes where the file system
// takes no links. The link goes when this goes.
class PreviousFile {
public:
    explicit PreviousFile(const QString& path);
    ~PreviousFile();
    PreviousFile(const PreviousFile&) = delete;
    PreviousFile& operator=(const PreviousFile&) = delete;

    // Puts the earlier file back in place of what the write left; false when that failed too.
    bool restore();

private:
    QString path_;
    QString kept_;
    bool existed_ = false;
    bool linked_ = false;
    QByteArray bytes_;
};

// Which file the path names now: a write that took puts a new one in place. Zero when none.
quint64 fileIdentity(const QString& path);

// Whether the file at `path` holds every key that the store's parsed copy of it holds, each on
// a whole line.
bool holdsEveryKey(const QString& path);
// The same, and each key with the value the store holds: for a file the write left in place.
bool holdsEveryValue(const QString& path);

// Why a write of the file at `path` left it incomplete, in the system's words when it is the room.
QString failureReason(const QString& path, bool accessError);

}  // namespace settingswrite
