#pragma once

#include <QFile>
#include <QString>
#include <memory>

#include "crumbix/WholeFile.h"

namespace crumbix {

// A file the user named, written by the rules of WholeFile: a failed write leaves an existing
// file as it was (unless kept() says otherwise), and a link, a pipe or a device stays what it
// is. The toolkit's own save file does not: its commit() ignores the failure of the last flush,
// a write the disk takes only in part returns short without a reason, and a pipe without a
// reader holds its open() for good.
class SafeFile {
public:
    explicit SafeFile(const QString& path);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // False, with errorString(), when the file cannot be made.
    bool open();
    // As open(), for a name of the program's own that nothing may hold: WholeFile::create().
    bool create();
    // Where the content goes: each write lands whole or fails with the system's reason. It need
    // not be checked there; commit() reports it.
    QIODevice& device();
    // Checks every write and puts the file in place. False, with errorString(), when anything
    // failed: the target is then as it was, unless kept() says otherwise.
    bool commit();
    // Whether anything has failed so far.
    bool failed() const;
    // False only where a file rewritten in place could not be given its earlier bytes back after
    // a failure; errorString() then says so.
    bool kept() const { return file_.kept(); }
    // The system's reason for the failure, or `otherwise` where the file itself reports none
    // (a writer's own reason, such as an unknown image format).
    QString errorString(const QString& otherwise = QString()) const;
    // The system's code for the failure of the file itself, 0 where it reports none.
    int error() const { return file_.error(); }

private:
    class Sink;
    bool fail(const QString& reason);
    bool opened(bool made);

    WholeFile file_;
    std::unique_ptr<Sink> sink_;
    QString error_;
};

}  // namespace crumbix
