// One row of the module tree: a transport layer, an interface or a device, holding its
// entry of the module snapshot as it came.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class ModuleTreeItem : public QObject {
    Q_OBJECT
public:
    // The key is also the object name, so that items are found by key in the object tree.
    ModuleTreeItem(const QString& key, ModuleTreeItem* parent);
    ModuleTreeItem(const QString& key, const QJsonObject& json, ModuleTreeItem* parent);

    void appendChild(ModuleTreeItem* item);
    ModuleTreeItem* child(int row) const;
    int childCount() const { return children_.size(); }
    ModuleTreeItem* parentItem() const { return parent_; }
    int row() const;
    // Deletes the removed children with their subtrees.
    bool removeChildren(int position, int count);

    QString key() const { return key_; }
    QJsonObject json() const { return json_; }
    void setJson(const QJsonObject& json) { json_ = json; }
    // Takes the state keys of one access-status refresh entry; a key missing from the entry
    // is removed, so a refresh that no longer reports a flag clears it.
    void updateAccessStatus(const QJsonObject& entry);

    QString type() const;
    QString tlType() const;
    QVariant displayName() const;
    QVariant vendor() const;
    QVariant serialNumber() const;
    QVariant userDefinedName() const;
    // 3 (NoAccess) for anything but a device.
    int accessStatus() const;

    bool isDevice() const;
    bool isOpenable() const;
    bool isOpen() const;
    bool isBusy() const;
    bool isDisconnected() const;
    bool isReconnected() const;
    bool isGevDevice() const;
    bool isGevIpInvalid() const;
    bool isGevInterface() const;

    QVariant toolTip() const;

private:
    bool deviceFlag(const char* name) const;
    QString tableRow(const QString& label, const char* key) const;
    QString tableRow(const QString& label, const QString& value) const;
    QString separator() const;
    QString transportLayerToolTip() const;
    QString interfaceToolTip() const;
    QString deviceToolTip() const;

    QString key_;
    QJsonObject json_;
    ModuleTreeItem* parent_;
    QList<ModuleTreeItem*> children_;
};
