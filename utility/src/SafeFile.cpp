#include "crumbix/SafeFile.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace crumbix {

// Hands every write to the file until all of it is taken. A short write leaves the rest unwritten
// without a reason; writing the rest again fails with the system's one, which is kept.
class SafeFile::Sink : public QIODevice {
public:
    explicit Sink(QFileDevice& file) : file_(file) {}

    QString reason() const { return reason_; }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && file_.seek(pos); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (!reason_.isEmpty()) {
            return -1;
        }
        for (qint64 done = 0; done < len;) {
            const qint64 step = file_.write(data + done, len - done);
            if (step <= 0) {
                reason_ = file_.error() != QFileDevice::NoError ? file_.errorString()
                                                                 : QStringLiteral("the file takes no more bytes");
                return -1;
            }
            done += step;
        }
        return len;
    }

private:
    QFileDevice& file_;
    QString reason_;
};

SafeFile::SafeFile(const QString& path)
    : aside_(path), direct_(path), file_(&aside_), sink_(std::make_unique<Sink>(aside_))
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        file_ = &direct_;
        sink_ = std::make_unique<Sink>(direct_);
    }
}

SafeFile::~SafeFile() = default;

bool SafeFile::open()
{
    // The sink writes whole blocks; a buffer below it would only hide where a write failed.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return fail(file_->errorString());
    }
    return sink_->open(QIODevice::WriteOnly | QIODevice::Unbuffered) || fail(sink_->errorString());
}

QIODevice& SafeFile::device()
{
    return *sink_;
}

bool SafeFile::commit()
{
    if (!file_->isOpen()) {
        return fail(QStringLiteral("the file is not open"));
    }
    if (failed()) {
        return fail(errorString());
    }
    if (file_ == &direct_) {
        direct_.close();
        return true;
    }
    // Some file systems report a lack of room only here; QSaveFile syncs too but ignores it.
    if (::fsync(aside_.handle()) != 0 && errno != EINVAL) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!aside_.commit()) {
        return fail(aside_.errorString());
    }
    return true;
}

bool SafeFile::fail(const QString& reason)
{
    if (error_.isEmpty()) {
        error_ = reason;
    }
    if (file_ == &aside_ && aside_.isOpen()) {
        aside_.cancelWriting();
    }
    return false;
}

bool SafeFile::failed() const
{
    return !error_.isEmpty() || !sink_->reason().isEmpty();
}

QString SafeFile::errorString(const QString& otherwise) const
{
    if (!error_.isEmpty()) {
        return error_;
    }
    return sink_->reason().isEmpty() ? otherwise : sink_->reason();
}

}  // namespace crumbix
