// The write of the per-user settings file. The toolkit's INI writer does not check the last flush
// of its save file and works beside the file it writes, where a folder may take no new file: left
// to it, a full disk or such a folder gives a cut or stale file that is reported as written. So
// the toolkit keeps the store over a copy in a folder of this process's own, and the text it
// writes there is put in place of the user's file as every other file of the program is. The
// folder is made among the temporary files, or beside the settings where those take none, and
// carries a mark that tells a later start it is the store's. Where neither takes one, the copy is
// held in memory: the store keeps the user's values, and a write makes a copy again if it can.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace settingswrite {

class Claims;

// The file that marks a folder as a copy's, and its content.
inline const QString kCopyMarkName = QStringLiteral("lumeyard-copy.mark");
inline const QByteArray kCopyMark =
    QByteArrayLiteral("A copy of the per-user settings, kept while the program runs.\n");

// A settings file larger than this is not one the program wrote; it is not read on.
constexpr qint64 kLargestFile = 64 * 1024 * 1024;

// A file without a name in memory, which no full disk refuses.
class MemoryFile {
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // A path that opens it, for as long as it lives.
    QString path() const;

private:
    int fd_ = -1;
};

// A lock on a folder of a copy for as long as the copy is there: a start of another instance
// leaves the folder alone.
class FolderHold {
public:
    explicit FolderHold(const QString& folder);
    ~FolderHold();
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

private:
    int fd_ = -1;
};

class Copy {
public:
    // Over `text` for the settings file at `path`, with `filter` watching the toolkit's store for
    // its deferred writes.
    Copy(const QByteArray& text, const QString& path, QObject* filter);
    ~Copy();
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    // Why no copy could be made in a folder, so that it is held in memory; empty when it was made.
    QString error() const { return error_; }
    QSettings& settings() { return *held_.settings; }

    // Writes what the store holds into the copy and gives its text; false, with the reason, when
    // that text is not seen whole. The store then goes on over a new copy, holding what it held.
    bool text(QByteArray* bytes, QString* reason);
    // Takes up `file`, the settings file's text as another instance left it, but for the keys
    // `claims` names; the reason when it could not be read.
    QString merge(const QByteArray& file, const Claims& claims);

private:
    // The toolkit's store and the folder of its copy, which goes after it, and then its lock.
    struct Held {
        std::unique_ptr<FolderHold> hold;
        std::unique_ptr<QTemporaryDir> folder;
        std::unique_ptr<MemoryFile> memory;
        std::unique_ptr<QSettings> settings;
    };

    // In a folder among the temporary files or beside the settings, but not in `avoid`.
    bool make(const QByteArray& text, QString* reason, const QString& avoid = QString());
    bool makeIn(const QString& pattern, const QByteArray& text, QString* reason);
    void makeInMemory(const QByteArray& text);
    void take(Held made, const QByteArray& text);
    void retire(Held old);
    // A new copy holding what the store holds; `elsewhere` than the folder of the one it had.
    bool remake(bool elsewhere = false);
    bool written(QByteArray* bytes, QString* reason);
    bool seenWhole(const QByteArray& bytes);
    // `bytes` in a file of the copy's folder under a name not read before; empty when it failed.
    QString probe(const QByteArray& bytes);
    void dropProbe(const QString& path);

    QObject* filter_;
    const QString beside_;
    Held held_;
    // The store given up last: a write may have been asked of it from within its own event.
    Held retired_;
    QString error_;
    // The last text seen whole: a new copy starts from it, so that the keys keep their order.
    QByteArray whole_;
    int reads_ = 0;
    // The read-back file of a copy held in memory.
    std::unique_ptr<MemoryFile> probed_;
};

// The file's bytes, none when it is missing; false, with the reason, when it is there but cannot
// be read: not a regular file (a pipe is not waited for), or larger than kLargestFile.
bool read(const QString& path, QByteArray* bytes, QString* reason = nullptr);

// Puts `bytes` in place of the file at `path`; the system's reason when that failed, and in
// `kept` whether the file is then still as it was.
QString replace(const QString& path, const QByteArray& bytes, bool* kept = nullptr);

// Takes away the links to the file at `path` that an earlier version of the program made beside
// it while it wrote, and left there when it was ended in the middle.
void removeStaleLinks(const QString& path);

}  // namespace settingswrite
