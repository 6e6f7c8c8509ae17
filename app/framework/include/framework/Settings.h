// The program's one configuration store over one per-user INI file. Plug-ins loaded from
// files share it, so every call is serialised.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <thread>

#include "framework/FrameworkExport.h"

class LUMEYARD_FRAMEWORK_EXPORT Settings : public QObject {
    Q_OBJECT
public:
    static Settings& instance();

    ~Settings() override;

    QVariant getValue(const QString& group, const QString& key);
    QVariant getValue(const QString& key) const;
    // Direct child keys only; an empty map for a group never written.
    QMap<QString, QVariant> getValues(const QString& group);

    void setValue(const QString& group, const QString& key, const QVariant& value);
    void setValue(const QString& key, const QVariant& value);
    // Keys of the group that are not in the map stay as they are.
    void setValues(const QString& group, const QMap<QString, QVariant>& values);

    // The key comes before the group here, unlike every other operation.
    bool contains(const QString& key, const QString& group);

    void remove(const QString& group, const QString& key);
    void remove(const QString& key);

    // Writes what the store holds to its file now and waits a bounded time for it. When the file
    // cannot take it whole, the file keeps what it held before, the reason goes to the journal and
    // false comes back. Other changes reach the file from a thread of the store's own.
    bool sync();
    // Why the last write of the file failed; empty after one that succeeded.
    QString lastError() const;

protected:
    // The toolkit's own deferred writes go through the same checked write.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Settings();
    QSettings& settings() const;

    // What the store holds and what its writer works on, which a write that a disk holds past
    // the end of the process keeps alive.
    struct State;
    std::shared_ptr<State> state_;
    std::thread writer_;
};
