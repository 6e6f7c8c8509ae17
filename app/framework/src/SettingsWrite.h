// The write of the per-user settings file. The toolkit's INI writer does not check the last flush
// of its save file and works beside the file it writes, where a folder may take no new file: left
// to it, a full disk or such a folder gives a cut or stale file that is reported as written. So
// the toolkit keeps the store over a copy in a folder of this process's own, and the text it
// writes there is put in place of the user's file as every other file of the program is.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace settingswrite {

class Copy {
public:
    // Over `text`, with `filter` watching the toolkit's store for its deferred writes.
    Copy(const QByteArray& text, QObject* filter);
    ~Copy();
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    // Why the copy could not be made; empty when it was.
    QString error() const { return error_; }
    QSettings& settings() { return *held_.settings; }

    // Writes what the store holds into the copy and gives its text; false, with the reason, when
    // that text is not seen whole. The store then goes on over a new copy, holding what it held.
    bool text(QByteArray* bytes, QString* reason);

private:
    // The toolkit's store and the folder of its copy, which goes after it.
    struct Held {
        std::unique_ptr<QTemporaryDir> folder;
        std::unique_ptr<QSettings> settings;
    };

    bool make(const QByteArray& text, QString* reason);
    void remake();
    bool seenWhole(const QByteArray& bytes);

    QObject* filter_;
    Held held_;
    // The store given up last: a write may have been asked of it from within its own event.
    Held retired_;
    QString error_;
    // The last text seen whole: a new copy starts from it, so that the keys keep their order.
    QByteArray whole_;
    int reads_ = 0;
};

// The file's bytes, none when it is missing; false when it is there but cannot be read.
bool read(const QString& path, QByteArray* bytes);

// Puts `bytes` in place of the file at `path`; the system's reason when that failed.
QString replace(const QString& path, const QByteArray& bytes);

// Takes away the links to the file at `path` that an earlier version of the program made beside
// it while it wrote, and left there when it was ended in the middle.
void removeStaleLinks(const QString& path);

}  // namespace settingswrite
