// Draws and edits the property tree's cells: the name with the search match highlighted,
// check boxes and "Execute" buttons acted on by mouse, and one editor per node type.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class QSortFilterProxyModel;

class PropertyItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The width of the "Execute" button; a command needs press and release inside it.
    static constexpr int kButtonWidth = 60;

    PropertyItemDelegate(QSortFilterProxyModel* searchProxy, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    QWidget* openEditor() const { return openEditor_; }

public slots:
    void onAcquisitionChanged(bool started);

private slots:
    void onValueChanged();

private:
    void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintValue(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QWidget* createTypedEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QWidget* createAddressEditor(QWidget* parent, const QModelIndex& index) const;
    QWidget* createEnumerationEditor(QWidget* parent, const QModelIndex& index) const;
    QVariant editedValue(QWidget* editor, const QModelIndex& index) const;
    bool commandEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                      const QModelIndex& index);

    QSortFilterProxyModel* searchProxy_;
    int buttonState_;
    QPersistentModelIndex pressedIndex_;
    // Mutable: the const editor hooks of the base class keep this record.
    mutable QPointer<QWidget> openEditor_;
    mutable QVariant lastCommitted_;
};
