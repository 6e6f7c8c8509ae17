// The lock every instance of the program takes around the read, merge and write of its per-user
// settings file, so that two instances at once take up each other's writes.
#pragma once

#include <QString>

namespace settingswrite {

class WriteLock {
public:
    // Held beside the file at `path` and on the file itself (or its folder, while there is no
    // file): an instance that can make no lock file still keeps the others out. Waits a bounded
    // time for another instance's write, or not at all without `wait`.
    explicit WriteLock(const QString& path, bool wait = true);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Why the file must not be written now; empty when the lock is held, or when neither the
    // folder nor the file takes a lock and so no other instance can hold one.
    QString error() const { return error_; }

private:
    bool take();
    bool takeLockFile();
    bool takeFile();
    void release();

    QByteArray name_;
    QByteArray file_;
    QByteArray folder_;
    int fd_ = -1;
    int fileFd_ = -1;
    QString error_;
};

}  // namespace settingswrite
