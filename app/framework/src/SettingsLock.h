// The lock every instance of the program takes around the read, merge and write of its per-user
// settings file, so that two instances at once take up each other's writes.
#pragma once

#include <QString>

namespace settingswrite {

class WriteLock {
public:
    // Held beside the file at `path`; waits a bounded time for another instance's write.
    explicit WriteLock(const QString& path);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Why the file must not be written now; empty when the lock is held, or when the folder takes
    // no lock and so no other instance can hold one.
    QString error() const { return error_; }

private:
    bool take(const QByteArray& name);

    QByteArray name_;
    int fd_ = -1;
    QString error_;
};

}  // namespace settingswrite
