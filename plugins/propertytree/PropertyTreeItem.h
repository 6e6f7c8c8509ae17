// One row of the property tree: the invisible root, a module row or a feature row.
#pragma once

#include <QList>
#include <QObject>
#include <QVariant>
#include <QVector>

namespace liblumeyard {
class Feature;
}

// Rows hold plain pointers to their parent, their children in row order, and the feature they
// stand for. The feature is null for the root and for module rows, and the model tests for that
// before it asks a row for a value or writes one.
class PropertyTreeItem : public QObject {
    Q_OBJECT
public:
    PropertyTreeItem(const QString& name, PropertyTreeItem* parent, liblumeyard::Feature* feature = nullptr);
    ~PropertyTreeItem() override;

    QString name() const { return name_; }
    PropertyTreeItem* parentItem() const { return parent_; }
    liblumeyard::Feature* feature() const { return feature_; }
    // QList::value() gives null for a row outside the list, so a caller tests the result instead
    // of the range.
    PropertyTreeItem* child(int row) const { return children_.value(row); }
    int childCount() const { return children_.size(); }
    int row() const;
    // Records the pointer only; the child must already have been constructed with this item as its
    // parent.
    void appendChild(PropertyTreeItem* child) { children_.append(child); }
    void clearChildren();

    // Item roles (PropertyItemRole); unknown ones log "Unknown Role".
    QVariant data(int role) const;
    QVariant displayValue() const;
    QVariant editValue() const;
    QString toolTip() const;
    int nodeType() const;

    void submitValue(const QVariant& value);
    bool submit();
    bool setValue(const QVariant& value);
    void setAsynchronous(bool asynchronous);
    void update();

signals:
    // Carries the item itself, so that one model slot can serve the feature rows and build the
    // index from it.
    void dataChanged(PropertyTreeItem* item, QVector<int> roles);

private:
    QVariant featureData(int featureRole) const;
    void onFeatureChanged(const QString& name, const QVector<int>& roles);

    QString name_;
    PropertyTreeItem* parent_;
    liblumeyard::Feature* feature_;
    QList<PropertyTreeItem*> children_;
};
