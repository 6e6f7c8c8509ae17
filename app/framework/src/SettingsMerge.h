// What this process changed in the per-user settings since its last write, so that a write
// takes up what another instance wrote to the file meanwhile and puts back only its own changes.
#pragma once

#include <QSet>
#include <QSettings>
#include <QString>

namespace settingswrite {

class Claims {
public:
    // A key set on its own.
    void key(const QString& group, const QString& key);
    // A key removed, with everything below it.
    void tree(const QString& group, const QString& key);
    // A group a component wrote whole: its direct keys go to the file as this process holds them.
    void group(const QString& group);
    void clear();
    // Takes up what `other` names too: the claims of a write that failed stay this process's.
    void add(const Claims& other);

    // Whether the key (group and key, as the toolkit lists them) is this process's to write.
    bool ours(const QString& key) const;

private:
    QSet<QString> keys_;
    QSet<QString> trees_;
    QSet<QString> groups_;
};

// Makes `held` what `file` holds, but for the keys `claims` names.
void mergeInto(QSettings& held, const QSettings& file, const Claims& claims);

}  // namespace settingswrite
