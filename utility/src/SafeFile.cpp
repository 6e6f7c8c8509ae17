#include "crumbix/SafeFile.h"

namespace crumbix {
namespace {

QString Reason(const WholeFile& file)
{
    return QString::fromLocal8Bit(file.reason().c_str());
}

}  // namespace

// Hands every write to the file whole; the first failure's reason is the file's.
class SafeFile::Sink : public QIODevice {
public:
    explicit Sink(WholeFile& file) : file_(file) {}

    qint64 size() const override { return file_.size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && file_.seek(pos); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        return file_.write(data, static_cast<size_t>(len)) ? len : -1;
    }

private:
    WholeFile& file_;
};

SafeFile::SafeFile(const QString& path)
    : file_(QFile::encodeName(path).toStdString()), sink_(std::make_unique<Sink>(file_))
{
}

SafeFile::~SafeFile() = default;

bool SafeFile::open()
{
    return opened(file_.open());
}

bool SafeFile::create()
{
    return opened(file_.create());
}

bool SafeFile::opened(bool made)
{
    if (!made) {
        return fail(Reason(file_));
    }
    // The sink writes whole blocks; a buffer below it would only hide where a write failed.
    return sink_->open(QIODevice::WriteOnly | QIODevice::Unbuffered) || fail(sink_->errorString());
}

QIODevice& SafeFile::device()
{
    return *sink_;
}

bool SafeFile::commit()
{
    if (!file_.isOpen()) {
        return fail(failed() ? errorString() : QStringLiteral("the file is not open"));
    }
    if (failed()) {
        return fail(errorString());
    }
    return file_.commit() || fail(Reason(file_));
}

bool SafeFile::fail(const QString& reason)
{
    if (error_.isEmpty()) {
        error_ = reason;
    }
    file_.discard();
    return false;
}

bool SafeFile::failed() const
{
    return !error_.isEmpty() || file_.failed();
}

QString SafeFile::errorString(const QString& otherwise) const
{
    if (!error_.isEmpty()) {
        return error_;
    }
    return file_.failed() ? Reason(file_) : otherwise;
}

}  // namespace crumbix
