#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <memory>

namespace crumbix {

// A file the user named, written beside its target and put in its place only once all of it is
// on disk, so that a failed write leaves an existing file as it was. QSaveFile alone does not:
// its commit() ignores the failure of the last flush, and a write the disk takes only in part
// returns short without a reason. On a full disk an empty or cut file then replaces the old one
// and is reported as saved.
class SafeFile {
public:
    explicit SafeFile(const QString& path);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // False, with errorString(), when the file cannot be made.
    bool open();
    // Where the content goes: each write lands whole or fails with the system's reason. It need
    // not be checked there; commit() reports it.
    QIODevice& device();
    // Checks every write and puts the file in place. False, with errorString(), when anything
    // failed: the target is then as it was.
    bool commit();
    // Whether anything has failed so far.
    bool failed() const;
    // The system's reason for the failure, or `otherwise` where the file itself reports none
    // (a writer's own reason, such as an unknown image format).
    QString errorString(const QString& otherwise = QString()) const;

private:
    class Sink;
    bool fail(const QString& reason);

    QSaveFile aside_;
    // An existing device or pipe is written as it is: there is no file to keep, and renaming
    // over it would replace the device itself.
    QFile direct_;
    QFileDevice* file_;
    std::unique_ptr<Sink> sink_;
    QString error_;
};

}  // namespace crumbix
