/*
 * Paints the name and value columns of the property tree and turns user input into model writes.
 * For cells with an editor, createEditor builds a widget by node type, its change signal leads
 * through commitData to setModelData, and editedValue reads back what was entered. Boolean and
 * Command cells are written straight from mouse events in editorEvent. Both ways end in
 * writeValue. The open editor, the last committed value and the pressed index are kept between
 * calls: creating an editor resets the second, while painting reads the third to show a held
 * button.
 */
#include "PropertyItemDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QTextDocument>

#include "FeatureText.h"
#include "Int64SpinBox.h"
#include "TypedNumberSpinBox.h"
#include "framework/PlainText.h"
#include "PropertyItemRole.h"

namespace {

// PropertyTreeItem.cpp switches on the same numbers written as bare literals, so a change here has
// to be made there too.
enum NodeType { Integer = 0, Boolean = 1, Command = 2, Float = 3, String = 4, Enumeration = 7 };
constexpr int kHexadecimal = 4;
constexpr int kIPv4Address = 5;
const char* const kRedBackground = "background-color: red";

// An index that does not answer the role yields an empty variant, which toInt turns into 0, the
// same as Integer. PropertyTreeItem therefore answers -1 for an item without a feature.
int nodeTypeOf(const QModelIndex& index)
{
    return index.data(PropertyItemRole::NodeTypeRole).toInt();
}

int representationOf(const QModelIndex& index)
{
    return index.data(PropertyItemRole::RepresentationRole).toInt();
}

void writeValue(QAbstractItemModel* model, const QModelIndex& index, const QVariant& value)
{
    // Two steps, because a model may only cache what setData receives; submit is Qt's request to
    // pass cached data on. Neither result is checked here.
    model->setData(index, value, Qt::EditRole);
    model->submit();
}

// Keeps the cell's left edge, top and height and replaces only the width. With a cell starting at
// x = 200 and a width of 60, the button covers x = 200 to 259. Painting and hit testing both use
// this, so the drawn button and the clickable area agree.
QRect buttonRect(const QStyleOptionViewItem& option, int width)
{
    QRect rect = option.rect;
    rect.setWidth(width);
    return rect;
}

QString addressText(qint64 value)
{
    // Zero is spelt out here rather than left to ipv4Text; for other values the cast keeps the low
    // 32 bits.
    return value == 0 ? QStringLiteral("0.0.0.0") : featuretext::ipv4Text(static_cast<quint32>(value));
}

}  // namespace

PropertyItemDelegate::PropertyItemDelegate(QSortFilterProxyModel* searchProxy, QObject* parent)
    : QStyledItemDelegate(parent), searchProxy_(searchProxy), buttonState_(QStyle::State_Enabled)
{
    // The view deletes a closed editor later, so the QPointer alone would still point to it for a
    // while. Clearing it on the signal ends the record at once.
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this] { openEditor_ = nullptr; });
}

// Takes the focus from an open editor when acquisition starts; a stop, or an editor without focus,
// changes nothing.
void PropertyItemDelegate::onAcquisitionChanged(bool started)
{
    if (started && openEditor_ && openEditor_->hasFocus()) {
        // The record is cleared first because losing focus can make the base delegate commit and
        // close the editor, which calls back into this object. The local pointer keeps the widget
        // reachable for clearFocus.
        QWidget* editor = openEditor_;
        openEditor_ = nullptr;
        editor->clearFocus();
    }
}

void PropertyItemDelegate::onValueChanged()
{
    // The editor is found through sender(), so this slot works only when called by a signal of the
    // editor widget itself. The view answers commitData by calling setModelData.
    emit commitData(qobject_cast<QWidget*>(sender()));
}

void PropertyItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const
{
    // The editor fills the whole cell, not just the text area that the base class would choose.
    editor->setGeometry(option.rect);
}

void PropertyItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    QStyledItemDelegate::destroyEditor(editor, index);
    openEditor_ = nullptr;
}

QWidget* PropertyItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    if (!index.isValid()) {
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    QWidget* editor = createTypedEditor(parent, option, index);
    // The record of the last write belongs to one editor session. Without this reset, a 5
    // committed in one cell would stop a 5 entered next in another cell from being written.
    lastCommitted_ = QVariant();
    openEditor_ = editor;
    return editor;
}

// Each editor gets its limits first, then its value, and only then its connection, so that filling
// it does not commit anything. A null result means that the cell cannot be edited.
QWidget* PropertyItemDelegate::createTypedEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    const QVariant value = index.data(PropertyItemRole::ValueRole);
    // The space separates number and unit, as in "100 us".
    const QString unit = QLatin1Char(' ') + index.data(PropertyItemRole::UnitRole).toString();
    switch (nodeTypeOf(index)) {
        case Integer: {
            const int representation = representationOf(index);
            if (representation == kIPv4Address) {
                return createAddressEditor(parent, index);
            }
            // 64-bit integers end to end: a double would change every value above 2^53.
            Int64SpinBox* box = representation == kHexadecimal ? new HexSpinBox(parent) : new Int64SpinBox(parent);
            if (representation != kHexadecimal) {
                box->setSuffix(unit);
            }
            box->setMinimum(index.data(PropertyItemRole::MinimumRole).toLongLong());
            box->setMaximum(index.data(PropertyItemRole::MaximumRole).toLongLong());
            box->setSingleStep(index.data(PropertyItemRole::IncrementRole).toLongLong());
            box->setValue(value.toLongLong());
            // Integers commit at every value change, not only when editing ends, so setModelData
            // can see the same value again when the editor closes.
            connect(box, QOverload<qlonglong>::of(&Int64SpinBox::valueChanged), this,
                    &PropertyItemDelegate::onValueChanged);
            return box;
        }
        case Float: {
            auto* box = new TypedNumberSpinBox(parent);
            box->setMinimum(index.data(PropertyItemRole::MinimumRole).toDouble());
            box->setMaximum(index.data(PropertyItemRole::MaximumRole).toDouble());
            box->setSuffix(unit);
            // Range and decimals must be set before the value, because QDoubleSpinBox clamps and
            // rounds what it is given. With its defaults of two decimals and a maximum of 99.99, a
            // value of 1234.5678 would become 99.99.
            box->setDecimals(static_cast<qint16>(index.data(PropertyItemRole::DisplayPrecisionRole).toInt()));
            box->setSingleStep(index.data(PropertyItemRole::IncrementRole).toDouble());
            box->setValue(value.toDouble());
            // Floats commit when editing is finished, by Enter or loss of focus, so half-typed
            // numbers are not sent.
            connect(box, &QDoubleSpinBox::editingFinished, this, &PropertyItemDelegate::onValueChanged);
            return box;
        }
        case String: {
            auto* edit = new QLineEdit(parent);
            const int length = index.data(PropertyItemRole::LengthRole).toInt();
            // A length of 0, which is also what a missing answer gives, keeps QLineEdit's own
            // limit.
            if (length > 0) {
                edit->setMaxLength(length);
            }
            edit->setText(value.toString());
            connect(edit, &QLineEdit::editingFinished, this, &PropertyItemDelegate::onValueChanged);
            return edit;
        }
        case Enumeration:
            return createEnumerationEditor(parent, index);
        case Command: {
            QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
            // The base class chooses the editor by the type of the edit data and may return none.
            if (editor != nullptr) {
                editor->setProperty("ButtonStyle", 2);
            }
            return editor;
        }
        case Boolean:
        case 5:
        case 6:
        case 8:
            return QStyledItemDelegate::createEditor(parent, option, index);
        // Node type -1, an item without a feature, ends here and gets no editor.
        default:
            return nullptr;
    }
}

QWidget* PropertyItemDelegate::createAddressEditor(QWidget* parent, const QModelIndex& index) const
{
    auto* edit = new QLineEdit(parent);
    edit->setInputMask(QStringLiteral("000.000.000.000"));
    const QString opening = addressText(index.data(PropertyItemRole::ValueRole).toLongLong());
    edit->setText(opening);
    // textEdited fires for typing only, not for setText. The colour therefore follows the user's
    // input, and restoring the text below has to clear it separately.
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        edit->setStyleSheet(featuretext::isUsableIPv4Text(text) ? QString() : QString::fromLatin1(kRedBackground));
    });
    // createEditor is const, the commit it leads to is not.
    auto* self = const_cast<PropertyItemDelegate*>(this);
    // The opening text is captured by value, so an unusable entry falls back to what the editor
    // first showed, even if the feature has changed since. The delegate as context ends the
    // connection when it is destroyed.
    connect(edit, &QLineEdit::editingFinished, self, [self, edit, opening] {
        if (featuretext::isUsableIPv4Text(edit->text())) {
            emit self->commitData(edit);
        } else {
            edit->setText(opening);
            edit->setStyleSheet(QString());
        }
    });
    return edit;
}

QWidget* PropertyItemDelegate::createEnumerationEditor(QWidget* parent, const QModelIndex& index) const
{
    auto* box = new QComboBox(parent);
    // QComboBox does not take ownership of a model passed to setModel; the box as parent is what
    // deletes it.
    auto* entries = new QStandardItemModel(box);
    const QStringList names = index.data(PropertyItemRole::EntryDisplayNamesRole).toStringList();
    const QStringList symbolics = index.data(PropertyItemRole::EntrySymbolicsRole).toStringList();
    const QStringList toolTips = index.data(PropertyItemRole::EntryToolTipsRole).toStringList();
    const QStringList unavailable = index.data(PropertyItemRole::UnavailableEntryDisplayNamesRole).toStringList();
    const QVariant value = index.data(PropertyItemRole::ValueRole);
    int current = -1;
    for (int i = 0; i < names.size(); ++i) {
        auto* item = new QStandardItem(names.at(i));
        // Entries are matched by display name and exact case, not by symbolic, so entries sharing
        // an unavailable display name are all disabled.
        const bool available = !unavailable.contains(names.at(i), Qt::CaseSensitive);
        item->setSelectable(available);
        item->setEnabled(available);
        // A shorter symbolic list leaves its entry without a value, never to be written.
        if (i < symbolics.size()) {
            item->setData(symbolics.at(i), PropertyItemRole::ValueRole);
            // The first match wins if a symbolic occurs twice.
            if (current < 0 && QVariant(symbolics.at(i)) == value) {
                current = i;
            }
        }
        // value(i) gives an empty string past the end, so a shorter tool tip list does no harm.
        item->setData(plaintext::toolTip(toolTips.value(i)), Qt::ToolTipRole);
        entries->appendRow(item);
    }
    box->setModel(entries);
    if (current >= 0) {
        box->setCurrentIndex(current);
    }
    // Connected after the current index is set; otherwise opening the editor would itself commit a
    // value.
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PropertyItemDelegate::onValueChanged);
    return box;
}

// The view calls this after creating an editor and again when the cell's data changes. Only
// enumerations react: the other editors were filled in createTypedEditor, so a refresh from the
// camera does not overwrite what the user is typing.
void PropertyItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (!index.isValid() || nodeTypeOf(index) != Enumeration) {
        return;
    }
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box == nullptr) {
        return;
    }
    if (box->currentData(PropertyItemRole::ValueRole) != index.data(PropertyItemRole::ValueRole)) {
        // Commits the chosen entry and closes the editor, as an Enter key does.
        QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier));
    }
}

// Reads the editor according to the node type. An invalid variant means "write nothing" to
// setModelData; it results from an unexpected widget class, a refused text or an enumeration entry
// without a value.
QVariant PropertyItemDelegate::editedValue(QWidget* editor, const QModelIndex& index) const
{
    switch (nodeTypeOf(index)) {
        case Integer: {
            if (representationOf(index) == kIPv4Address) {
                // The editor's own test decides: a text it marks red never reaches the camera.
                auto* edit = qobject_cast<QLineEdit*>(editor);
                return edit != nullptr && featuretext::isUsableIPv4Text(edit->text()) ? QVariant(edit->text())
                                                                                      : QVariant();
            }
            auto* box = qobject_cast<Int64SpinBox*>(editor);
            return box != nullptr ? QVariant(static_cast<qint64>(box->value())) : QVariant();
        }
        case Float: {
            // A text the box refused writes nothing.
            auto* box = qobject_cast<TypedNumberSpinBox*>(editor);
            const std::optional<double> typed = box != nullptr ? box->typedValue() : std::nullopt;
            // The test is on the optional, not on the number, so a typed 0.0 is still written.
            return typed ? QVariant(*typed) : QVariant();
        }
        case String: {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            // An empty text is still a valid variant, so clearing the field can be written as a
            // value.
            return edit != nullptr ? QVariant(edit->text()) : QVariant();
        }
        case Enumeration: {
            auto* box = qobject_cast<QComboBox*>(editor);
            return box != nullptr ? box->currentData(PropertyItemRole::ValueRole) : QVariant();
        }
        default:
            return {};
    }
}

void PropertyItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!index.isValid()) {
        return;
    }
    const int type = nodeTypeOf(index);
    if (type != Integer && type != Float && type != String && type != Enumeration) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QVariant value = editedValue(editor, index);
    // One edit can commit several times, for instance on a value change and again on closing.
    // Comparing with the model is not enough, since it may still hold the old value: after 3 is
    // changed to 5, a second commit of 5 is stopped by lastCommitted_ even while the model says 3.
    if (!value.isValid() || value == index.data(PropertyItemRole::ValueRole) || value == lastCommitted_) {
        return;
    }
    writeValue(model, index, value);
    lastCommitted_ = value;
}

// Handles the mouse for check boxes and buttons in column 1; other cells go to the base class and
// drop any remembered press. Returning true tells the view that the event has been dealt with.
bool PropertyItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (!index.isValid()) {
        return false;
    }
    const int type = nodeTypeOf(index);
    if (index.column() != 1 || (type != Boolean && type != Command)) {
        pressedIndex_ = QPersistentModelIndex();
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    if (type == Command && event->type() == QEvent::MouseMove) {
        // Held inside the button: sunken only while the pointer stays inside it.
        if (pressedIndex_ == index) {
            const auto* move = static_cast<QMouseEvent*>(event);
            buttonState_ =
                buttonRect(option, kButtonWidth).contains(move->pos()) ? QStyle::State_Sunken : QStyle::State_Raised;
        }
        event->accept();
        // Moves count as handled only while some button is held.
        return pressedIndex_.isValid();
    }
    // An event other than a move resets the look; commandEvent sets it to sunken again for a press
    // inside the button.
    buttonState_ = QStyle::State_Raised;
    const bool writable = index.data(PropertyItemRole::WritableRole).toBool();
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (writable && (press || release) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (type == Boolean) {
            // A check box toggles on press, anywhere in the cell, since no rectangle is tested
            // here. The release falls through without a second write.
            if (press) {
                writeValue(model, index, !index.data(PropertyItemRole::ValueRole).toBool());
                event->accept();
                return true;
            }
        } else if (commandEvent(event, model, option, index)) {
            return true;
        }
    }
    event->accept();
    return pressedIndex_.isValid();
}

// Runs a command only if press and release both fall inside the button of the same cell. The press
// is remembered in pressedIndex_, a persistent index that follows the row if the model changes in
// between.
bool PropertyItemDelegate::commandEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    const QPoint position = static_cast<QMouseEvent*>(event)->pos();
    // Both edges belong to a QRect: with the cell at x = 200, a click at 259 is inside and one at
    // 260 is outside.
    const bool inside = buttonRect(option, kButtonWidth).contains(position);
    if (event->type() == QEvent::MouseButtonPress) {
        if (inside) {
            pressedIndex_ = index;
            buttonState_ = QStyle::State_Sunken;
        } else {
            pressedIndex_ = QPersistentModelIndex();
            buttonState_ = QStyle::State_Raised;
        }
        event->accept();
        return true;
    }
    if (pressedIndex_ == index && inside) {
        // A command has no value to pass, so an empty variant is written.
        writeValue(model, index, QVariant());
    }
    // Cleared after any release, so a press that was dragged off the button cannot run the command
    // later. The false result lets editorEvent finish, which then reports the event as not
    // handled.
    pressedIndex_ = QPersistentModelIndex();
    return false;
}

void PropertyItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid()) {
        return;
    }
    // Columns beyond these two are left blank.
    if (index.column() == 0) {
        paintName(painter, option, index);
    } else if (index.column() == 1) {
        paintValue(painter, option, index);
    }
}

void PropertyItemDelegate::paintName(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    // Escaped: a display name is the camera's text, not markup.
    document.setHtml(item.text.toHtmlEscaped());
    // With the text removed, the style draws only the background, selection and icon; the document
    // adds the text on top, with its highlight.
    item.text.clear();
    QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    // Selected rows get no highlight, and neither does a tree without an active search pattern.
    if (!(item.state & QStyle::State_Selected) && searchProxy_ != nullptr && !searchProxy_->filterRegExp().isEmpty()) {
        QRegExp pattern = searchProxy_->filterRegExp();
        const QString name = index.data(Qt::DisplayRole).toString();
        const int at = pattern.indexIn(name);
        // Only the first match is marked, and a pattern such as x* can match an empty string,
        // which leaves nothing to mark. Searching "Gain" in "Auto Gain" gives position 5 and
        // length 4, so characters 5 to 8 turn yellow.
        if (at >= 0 && pattern.matchedLength() > 0) {
            QTextCursor cursor(&document);
            cursor.setPosition(at);
            cursor.setPosition(at + pattern.matchedLength(), QTextCursor::KeepAnchor);
            QTextCharFormat highlight;
            highlight.setBackground(QBrush(Qt::yellow, Qt::SolidPattern));
            cursor.mergeCharFormat(highlight);
        }
    }
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    painter->save();
    painter->translate(text.topLeft());
    // After the translation the text area starts at the origin, so the clip must be moved as well:
    // a rectangle at (20, 40) sized 100 by 18 becomes (0, 0) with the same size. Clipping keeps
    // long names out of the next column.
    painter->setClipRect(text.translated(-text.topLeft()));
    document.documentLayout()->draw(painter, QAbstractTextDocumentLayout::PaintContext());
    painter->restore();
}

void PropertyItemDelegate::paintValue(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const int type = nodeTypeOf(index);
    if (type != Boolean && type != Command) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionButton button;
    if (type == Boolean) {
        button.rect = buttonRect(option, 20);
        button.state = index.data(PropertyItemRole::ValueRole).toBool() ? QStyle::State_On : QStyle::State_Off;
        // The enabled look comes from the view's item state, while the button below takes it from
        // the feature's writable flag.
        if (option.state & QStyle::State_Enabled) {
            button.state |= QStyle::State_Enabled;
        }
        QApplication::style()->drawControl(QStyle::CE_CheckBox, &button, painter);
        return;
    }
    const bool writable = index.data(PropertyItemRole::WritableRole).toBool();
    button.rect = buttonRect(option, kButtonWidth);
    button.text = QStringLiteral("Execute");
    // Only the held button follows buttonState_, which is shared by all cells; without the index
    // test every command would look pressed together.
    if (pressedIndex_ == index) {
        button.state = writable ? QStyle::State(buttonState_) | QStyle::State_Enabled : QStyle::State_None;
    } else {
        button.state = writable ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_None;
    }
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

QSize PropertyItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    document.setHtml(item.text.toHtmlEscaped());
    // Wraps the text at the cell's width, so the height returned includes the extra lines.
    document.setTextWidth(item.rect.width());
    return QSize(static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height()));
}
