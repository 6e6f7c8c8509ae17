// The delegate's editors and mouse handling over a small model that records the writes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <limits>

#include "FeatureText.h"
#include "Int64SpinBox.h"
#include "PropertyItemDelegate.h"
#include "PropertyItemRole.h"
#include "SpareWidgets.h"
#include "testing/ShownText.h"

namespace {

// Records every edit write and every submit, and keeps the value it is given.
class RecordingModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    // An edit write is logged and then stored under ValueRole, the role the features' values are
    // set in, so a second edit starts from the result of the first. The store calls the base class
    // by name, which keeps it out of the log. Other roles pass straight through unlogged.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role == Qt::EditRole) {
            writes.append(value);
            QStandardItemModel::setData(index, value, PropertyItemRole::ValueRole);
            return true;
        }
        return QStandardItemModel::setData(index, value, role);
    }
    bool submit() override
    {
        ++submits;
        return true;
    }

    // Kept in order and with repeats, because the tests compare the whole list. An invalid
    // QVariant is an entry too, which is how the execution of a command is counted.
    QVariantList writes;
    int submits = 0;
};

// Drives the delegate directly, without a view: the tests play the part of the view by building
// events and calling the editor methods in its order. The member order matters. The proxy exists
// before the delegate takes its address, and the parent widget comes last, so it and the editors
// it owns are destroyed while the delegate and the model still live.
class PropertyEditorsTest : public ::testing::Test {
protected:
    PropertyEditorsTest() : model(0, 2), delegate(&proxy)
    {
        proxy.setSourceModel(&model);
        // The cell every mouse event is measured against, whichever row the index names. Its left
        // edge is at 0, so the x of a test point is also its distance into the cell.
        option.rect = QRect(0, 0, 200, 20);
    }

    // One feature row: its name and a value cell carrying the roles.
    QModelIndex addFeature(int type, const QVariant& value, bool writable = true, const QMap<int, QVariant>& roles = {})
    {
        // The roles are set on the item before it joins the model, and not through the model's
        // setData, so building a row leaves the write log empty. The extra roles go in last and
        // would replace one of the three fixed ones. The model takes ownership of both items with
        // appendRow. Rows are appended at the end, so the index of an earlier feature still points
        // to it after another one is added.
        auto* name = new QStandardItem(QStringLiteral("Feature"));
        auto* cell = new QStandardItem;
        cell->setData(type, PropertyItemRole::NodeTypeRole);
        cell->setData(value, PropertyItemRole::ValueRole);
        cell->setData(writable, PropertyItemRole::WritableRole);
        for (auto it = roles.begin(); it != roles.end(); ++it) {
            cell->setData(it.value(), it.key());
        }
        model.appendRow({name, cell});
        return model.indexFromItem(cell);
    }

    bool mouse(QEvent::Type type, const QModelIndex& index, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        // The button is given both as the one that caused the event and as the one held down, for
        // a release as well as for a press.
        QMouseEvent event(type, at, button, button, Qt::NoModifier);
        return delegate.editorEvent(&event, &model, option, index);
    }

    QWidget* editorFor(const QModelIndex& index)
    {
        // The view's order: create the editor, then fill it from the index. The result is a plain
        // QWidget, so each test casts it to the class it expects, and the cast fails with null
        // when the delegate chose another kind of editor.
        QWidget* editor = delegate.createEditor(&parent, option, index);
        delegate.setEditorData(editor, index);
        return editor;
    }

    RecordingModel model;
    QSortFilterProxyModel proxy;
    PropertyItemDelegate delegate;
    QStyleOptionViewItem option;
    QWidget parent;
};

TEST(AddressText, UsableAddresses)
{
    struct Row {
        const char* text;
        bool usable;
    };
    // The refused texts cover separate rules: a first number of 127 or 0, an empty part, a part
    // above 255, and a count of parts other than four. "192.168..1" does split into four parts, so
    // counting alone would let it through; its third part is empty.
    for (const Row& row :
         {Row{"10.0.0.1", true}, Row{"192.168.1.1", true}, Row{"255.255.255.255", true}, Row{"127.0.0.1", false},
          Row{"0.1.2.3", false}, Row{"0.0.0.0", false}, Row{"192.168..1", false}, Row{"...", false}, Row{"", false},
          Row{"256.1.1.1", false}, Row{"1.2.3", false}, Row{"1.2.3.4.5", false}, Row{"a.b.c.d", false}}) {
        EXPECT_EQ(featuretext::isUsableIPv4Text(QString::fromLatin1(row.text)), row.usable) << row.text;
    }
}

TEST_F(PropertyEditorsTest, AddressEditorOpensDottedAndTurnsRedForUnusableTexts)
{
    // Representation 5 on an integer feature is what brings up the address editor instead of a
    // number box.
    const QMap<int, QVariant> ipv4 = {{PropertyItemRole::RepresentationRole, 5}};
    struct Opening {
        qint64 value;
        const char* text;
    };
    for (const Opening& row :
         {Opening{0x0A000001, "10.0.0.1"}, Opening{0xC0A80101LL, "192.168.1.1"}, Opening{0, "0.0.0.0"}}) {
        auto* edit = qobject_cast<QLineEdit*>(editorFor(addFeature(0, row.value, true, ipv4)));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString::fromLatin1(row.text));
    }
    const QModelIndex index = addFeature(0, qint64(0x0A000001), true, ipv4);
    auto* edit = qobject_cast<QLineEdit*>(editorFor(index));
    ASSERT_NE(edit, nullptr);
    for (const char* red : {"127.0.0.1", "0.1.2.3", "0.0.0.0", "192.168..1"}) {
        edit->setText(QString::fromLatin1(red));
        // QLineEdit sends textEdited only for typing, not for setText, so the test sends it itself
        // to make the editor judge the text.
        emit edit->textEdited(edit->text());
        EXPECT_FALSE(edit->styleSheet().isEmpty()) << red;
        // Commits while the text is red. The style sheet alone would not stop a write, so the
        // refusal in setModelData is checked for each text.
        delegate.setModelData(edit, &model, index);
    }
    EXPECT_TRUE(model.writes.isEmpty()) << "an address the editor marks red reached the model";

    // The same editor recovers: one usable text clears the red and can be committed. What reaches
    // the model is the dotted text, not the number it stands for.
    edit->setText(QStringLiteral("10.0.0.2"));
    emit edit->textEdited(edit->text());
    EXPECT_TRUE(edit->styleSheet().isEmpty());
    delegate.setModelData(edit, &model, index);
    EXPECT_EQ(model.writes, QVariantList{QStringLiteral("10.0.0.2")});
}

TEST_F(PropertyEditorsTest, AddressEditorPutsTheOpeningTextBackWhenEditingEndsUnusable)
{
    const QModelIndex index = addFeature(0, qint64(0x0A000001), true, {{PropertyItemRole::RepresentationRole, 5}});
    auto* edit = qobject_cast<QLineEdit*>(editorFor(index));
    ASSERT_NE(edit, nullptr);
    int commits = 0;
    // Counts the delegate's requests to commit, which is what a view acts on. The write log would
    // show nothing here, since no view is connected to call setModelData.
    QObject::connect(&delegate, &QAbstractItemDelegate::commitData, [&] { ++commits; });
    edit->setText(QStringLiteral("127.0.0.1"));
    // Ending the edit on an unusable text must do two things: restore the text the editor opened
    // with, and ask for no commit. The usable text that follows then accounts for the single
    // commit.
    emit edit->editingFinished();
    EXPECT_EQ(edit->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(commits, 0);
    edit->setText(QStringLiteral("10.1.1.1"));
    emit edit->editingFinished();
    EXPECT_EQ(commits, 1);
}

TEST_F(PropertyEditorsTest, IntegerEditorHoldsValuesBeyondThirtyTwoBits)
{
    // Above 2^32, which is 4294967296, so a box that passed the value through 32 bits at any point
    // would show another number.
    const qint64 big = 5000000000LL;
    const QModelIndex index = addFeature(0, big, true,
                                         {{PropertyItemRole::MinimumRole, qint64(0)},
                                          {PropertyItemRole::MaximumRole, qint64(1) << 40},
                                          {PropertyItemRole::IncrementRole, qint64(1)},
                                          {PropertyItemRole::UnitRole, QStringLiteral("B")}});
    auto* box = qobject_cast<Int64SpinBox*>(editorFor(index));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->value(), big);
    // The unit becomes the suffix with a space in front of it, and the digits carry no group
    // separators.
    EXPECT_EQ(box->suffix(), QStringLiteral(" B"));
    EXPECT_EQ(box->text(), QStringLiteral("5000000000 B"));
}

TEST_F(PropertyEditorsTest, HexEditorOverSixtyFourBits)
{
    // Representation 4 selects the hexadecimal box. The maximum is 40 bits wide, so 0x1234567890
    // fits the range but not an int.
    const QModelIndex index = addFeature(0, qint64(255), true,
                                         {{PropertyItemRole::RepresentationRole, 4},
                                          {PropertyItemRole::MinimumRole, qint64(0)},
                                          {PropertyItemRole::MaximumRole, qint64(0xFFFFFFFFFFLL)},
                                          {PropertyItemRole::IncrementRole, qint64(1)}});
    auto* box = qobject_cast<HexSpinBox*>(editorFor(index));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("0xFF"));
    box->setValue(0x1234567890LL);
    EXPECT_EQ(box->text(), QStringLiteral("0x1234567890"));
    delegate.setModelData(box, &model, index);
    // The write is the number as a qint64, not the text with its prefix.
    EXPECT_EQ(model.writes, QVariantList{QVariant(qint64(0x1234567890LL))});
}

// Every keystroke stays in the box: a text it takes as it stands is Acceptable, any other is
// Intermediate until the end of the edit refuses it; the digits read with or without the prefix.
TEST(HexSpinBox, TakesDigitsWithinTheRangeOnTheIncrementAndHoldsEveryOtherText)
{
    HexSpinBox box;
    box.setRange(0, 0xFFFF);
    box.setSingleStep(4);
    struct Row {
        const char* input;
        QValidator::State state;
    };
    // With the range 0 to 0xFFFF and a step of 4: 0xFF0 is 4080, or 1020 steps, and is taken in
    // either case and without the prefix. 0xFF1 is 4081 and falls between two steps. 0x1FFFC is a
    // multiple of 4 but lies above 65535. None of the rows expects Invalid, because a spin box
    // drops the keystroke that leads to that state.
    for (const Row& row : {Row{"0xFF0", QValidator::Acceptable}, Row{"0xff0", QValidator::Acceptable},
                           Row{"FF0", QValidator::Acceptable}, Row{"0x", QValidator::Intermediate},
                           Row{"0x1FFFC", QValidator::Intermediate}, Row{"0xFF1", QValidator::Intermediate},
                           Row{"0xZZ", QValidator::Intermediate}, Row{"#10", QValidator::Intermediate}}) {
        QString input = QString::fromLatin1(row.input);
        int position = 0;
        EXPECT_EQ(box.validate(input, position), row.state) << row.input;
    }
    // QAbstractSpinBox calls fixup on a text that is not acceptable when the edit ends. Leaving
    // 0xff1 alone means it is not rounded to a neighbouring step.
    QString input = QStringLiteral("0xff1");
    box.fixup(input);
    EXPECT_EQ(input, QStringLiteral("0xff1")) << "rewritten without a word";
}

TEST(Int64SpinBox, StepsOnceWhateverTheCountAndKeepsSixtyFourBits)
{
    Int64SpinBox box;
    box.setRange(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    box.setSingleStep(3);
    box.setValue(6000000000LL);
    // A count of 10 still moves the value by one step of 3, from 6000000000 to 6000000003, and -10
    // brings it back by the same single step.
    box.stepBy(10);
    EXPECT_EQ(box.value(), 6000000003LL);
    box.stepBy(-10);
    EXPECT_EQ(box.value(), 6000000000LL);
    EXPECT_EQ(box.text(), QStringLiteral("6000000000"));
}

// The box as the spin box frame and the context menu see it.
class SteppedBox : public Int64SpinBox {
public:
    using Int64SpinBox::stepEnabled;
};

TEST(Int64SpinBox, StepsStopAtTheBoundsAndStepEnabledSaysSo)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    using Steps = QAbstractSpinBox::StepEnabled;
    const Steps up = QAbstractSpinBox::StepUpEnabled;
    const Steps down = QAbstractSpinBox::StepDownEnabled;
    const Steps none = QAbstractSpinBox::StepNone;
    struct Case {
        qint64 minimum, maximum, step, value;
        Steps enabled;
        qint64 afterUp, afterDown;
    };
    // The first row starts 15 below the largest qint64, so adding 16 would overflow; the step has
    // to end on the bound instead. In the fourth, -1 minus the largest value is exactly the
    // smallest one, so a step that wide still fits. In 0 to 100 by 30, a step up from 80 would
    // give 110 and stops at 100. A value outside the range, or a step of zero or less, allows no
    // step and leaves the value where it was.
    const Case cases[] = {
        {kMin, kMax, 16, 0x7FFFFFFFFFFFFFF0LL, up | down, kMax, 0x7FFFFFFFFFFFFFE0LL},
        {kMin, kMax, 16, kMax, down, kMax, kMax - 16},
        {kMin, kMax, 16, kMin + 5, up | down, kMin + 21, kMin},
        {kMin, kMax, kMax, -1, up | down, kMax - 1, kMin},
        {0, 100, 30, 80, up | down, 100, 50},
        {0, 100, 30, 10, up | down, 40, 0},
        {0, 100, 30, 100, down, 100, 70},
        {0, 100, 30, 0, up, 30, 0},
        {0, 100, 30, -5, none, -5, -5},
        {0, 100, 30, 105, none, 105, 105},
        {0, 100, 0, 50, none, 50, 50},
        {0, 100, -4, 50, none, 50, 50},
    };
    for (const Case& c : cases) {
        for (const bool stepUp : {true, false}) {
            // A new box for each direction, so that the step down starts from the value of the row
            // and not from the result of the step up.
            SteppedBox box;
            box.setRange(c.minimum, c.maximum);
            box.setSingleStep(c.step);
            // setValue does not clamp: the rows with -5 and 105 need the box to hold a value
            // outside its range.
            box.setValue(c.value);
            EXPECT_EQ(box.stepEnabled(), c.enabled) << c.value << " in " << c.minimum << ".." << c.maximum;
            // Two ways into the same code: stepBy with a count of 5, which must still move one
            // step, and the stepDown slot of QAbstractSpinBox, which calls stepBy with -1.
            stepUp ? box.stepBy(5) : box.stepDown();
            EXPECT_EQ(box.value(), stepUp ? c.afterUp : c.afterDown)
                << c.value << (stepUp ? " up" : " down") << " by " << c.step;
        }
    }
}

TEST_F(PropertyEditorsTest, BooleanTogglesOnALeftPressAnywhereInTheCell)
{
    // Node type 1 is the Boolean. The press alone writes the opposite of the stored value and
    // submits it once, without waiting for a release.
    const QModelIndex index = addFeature(1, false);
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, index, QPoint(150, 10)));
    EXPECT_EQ(model.writes, QVariantList{true});
    EXPECT_EQ(model.submits, 1);
    mouse(QEvent::MouseButtonRelease, index, QPoint(150, 10));
    mouse(QEvent::MouseButtonPress, index, QPoint(5, 10), Qt::RightButton);
    EXPECT_EQ(model.writes.size(), 1) << "the right button or a release toggled";
    // The model kept the true from the first press, so this press writes false. A delegate that
    // remembered the opening value would write true again.
    mouse(QEvent::MouseButtonPress, index, QPoint(5, 10));
    EXPECT_EQ(model.writes, (QVariantList{true, false}));

    const QModelIndex readOnly = addFeature(1, false, false);
    mouse(QEvent::MouseButtonPress, readOnly, QPoint(5, 10));
    EXPECT_EQ(model.writes.size(), 2) << "a read-only Boolean toggled";
}

TEST_F(PropertyEditorsTest, CommandNeedsPressAndReleaseInsideTheButton)
{
    // Node type 2 is the command. It has no value, so its row carries an invalid one.
    const QModelIndex index = addFeature(2, QVariant());
    struct Row {
        const char* what;
        QPoint press, release;
        bool executes;
    };
    // Five pixels to either side of the right edge of the button.
    const int inside = PropertyItemDelegate::kButtonWidth - 5;
    const int outside = PropertyItemDelegate::kButtonWidth + 5;
    for (const Row& row : {Row{"inside, inside", {inside, 10}, {5, 10}, true},
                           Row{"inside, outside", {inside, 10}, {outside, 10}, false},
                           Row{"outside, inside", {outside, 10}, {inside, 10}, false}}) {
        // The log is cleared for each row, but the delegate is the same one throughout. The row
        // that releases outside therefore also checks that its press is forgotten: the next row
        // releases inside without a valid press and must execute nothing.
        model.writes.clear();
        mouse(QEvent::MouseButtonPress, index, row.press);
        mouse(QEvent::MouseButtonRelease, index, row.release);
        EXPECT_EQ(model.writes.size(), row.executes ? 1 : 0) << row.what;
        if (row.executes && !model.writes.isEmpty()) {
            EXPECT_FALSE(model.writes.constFirst().isValid()) << "a command executes by an invalid value";
        }
    }
    model.writes.clear();
    // Both rows are tested at the same point of the same rectangle, so only the index tells the
    // two commands apart.
    const QModelIndex other = addFeature(2, QVariant());
    mouse(QEvent::MouseButtonPress, index, QPoint(5, 10));
    mouse(QEvent::MouseButtonRelease, other, QPoint(5, 10));
    EXPECT_TRUE(model.writes.isEmpty()) << "a release on another command executed it";

    const QModelIndex readOnly = addFeature(2, QVariant(), false);
    mouse(QEvent::MouseButtonPress, readOnly, QPoint(5, 10));
    mouse(QEvent::MouseButtonRelease, readOnly, QPoint(5, 10));
    EXPECT_TRUE(model.writes.isEmpty()) << "a read-only command executed";
}

TEST_F(PropertyEditorsTest, CommitsWriteOnlyChangedValuesOnce)
{
    const QModelIndex number = addFeature(3, 2.0, true,
                                          {{PropertyItemRole::MinimumRole, 0.0},
                                           {PropertyItemRole::MaximumRole, 10.0},
                                           {PropertyItemRole::IncrementRole, 0.5},
                                           {PropertyItemRole::DisplayPrecisionRole, 2}});
    auto* box = qobject_cast<QDoubleSpinBox*>(editorFor(number));
    ASSERT_NE(box, nullptr);
    // The box still shows the opening value of 2.0, so this commit has nothing to write.
    delegate.setModelData(box, &model, number);
    EXPECT_TRUE(model.writes.isEmpty()) << "an unchanged value was written";
    box->setValue(3.5);
    delegate.setModelData(box, &model, number);
    // Puts 2.0 back behind the delegate's back, through the base class so that it is not logged.
    // The box still holds 3.5, and a delegate that only compared it with the model would write 3.5
    // a second time on the next commit.
    model.QStandardItemModel::setData(number, 2.0, PropertyItemRole::ValueRole);
    delegate.setModelData(box, &model, number);
    EXPECT_EQ(model.writes, QVariantList{3.5});

    const QModelIndex text = addFeature(4, QStringLiteral("abc"), true, {{PropertyItemRole::LengthRole, 8}});
    auto* edit = qobject_cast<QLineEdit*>(editorFor(text));
    ASSERT_NE(edit, nullptr);
    // LengthRole limits what can be typed into a text feature.
    EXPECT_EQ(edit->maxLength(), 8);
    delegate.setModelData(edit, &model, text);
    // The one entry is still the 3.5 of the number above; the unchanged text added none.
    EXPECT_EQ(model.writes.size(), 1);
}

// A number typed into a numeric editor is written as it stands when the feature takes it; a text
// outside the limits, off the increment or no number is refused at the box and writes nothing.
// The toolkit's validator used to drop keystrokes, and the editors clamped, rounded or read a
// double, so another number reached the camera without a word.
TEST_F(PropertyEditorsTest, ATypedNumberIsWrittenAsItStandsOrNotAtAll)
{
    // The rows use a dot for decimals and a comma for groups, so the default locale is set to C
    // for the test and put back at its end.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    const QMap<int, QVariant> gain = {{PropertyItemRole::MinimumRole, 0.0},
                                      {PropertyItemRole::MaximumRole, 24.0},
                                      {PropertyItemRole::IncrementRole, 0.1},
                                      {PropertyItemRole::DisplayPrecisionRole, 2}};
    const QMap<int, QVariant> exposure = {{PropertyItemRole::MinimumRole, qint64(10)},
                                          {PropertyItemRole::MaximumRole, qint64(10000000)},
                                          {PropertyItemRole::IncrementRole, qint64(1)}};
    const QMap<int, QVariant> width = {{PropertyItemRole::MinimumRole, qint64(2)},
                                       {PropertyItemRole::MaximumRole, qint64(2046)},
                                       {PropertyItemRole::IncrementRole, qint64(4)}};
    const QMap<int, QVariant> hex = {{PropertyItemRole::RepresentationRole, 4},
                                     {PropertyItemRole::MinimumRole, qint64(0)},
                                     {PropertyItemRole::MaximumRole, std::numeric_limits<qint64>::max()},
                                     {PropertyItemRole::IncrementRole, qint64(1)}};
    // Precision is for display only: 12.345 is written whole although two decimals are shown. The
    // width counts its increment from the minimum, so 14 is 2 plus three times 4 and is taken,
    // though it is no multiple of 4; 13 falls between 10 and 14. In an integer box a comma may
    // group digits, but a fraction is refused rather than rounded. The hexadecimal
    // 8000000000000000 is 2^63, one more than the largest qint64.
    const struct {
        int type;
        QVariant opening;
        QMap<int, QVariant> roles;
        QString typed;
        QVariant written;  // invalid: nothing
    } rows[] = {
        {3, 2.0, gain, "30", QVariant()},
        {3, 2.0, gain, "12.5", 12.5},
        {3, 2.0, gain, "12.345", 12.345},
        {3, 2.0, gain, "1,5", QVariant()},
        {3, 2.0, gain, "-", QVariant()},
        {0, qint64(4000), exposure, "12345.678", QVariant()},
        {0, qint64(4000), exposure, "20000000", QVariant()},
        {0, qint64(4000), exposure, "1,234,567", qint64(1234567)},
        {0, qint64(10), width, "14", qint64(14)},
        {0, qint64(10), width, "13", QVariant()},
        {0, qint64(10), width, "5000", QVariant()},
        {0, qint64(255), hex, "1234567890ABCDEF", qint64(0x1234567890ABCDEF)},
        {0, qint64(255), hex, "0x10", qint64(0x10)},
        {0, qint64(255), hex, "8000000000000000", QVariant()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        model.writes.clear();
        const QModelIndex index = addFeature(row.type, row.opening, true, row.roles);
        auto* box = qobject_cast<QAbstractSpinBox*>(editorFor(index));
        ASSERT_NE(box, nullptr);
        // Selects the opening text so that the typed keys replace it instead of being added to it.
        box->selectAll();
        QTest::keyClicks(box, row.typed);
        // Checked before Return, while the text is still as typed: no key was dropped, not even in
        // a text that will be refused. Only the start is compared, which leaves room for a suffix.
        EXPECT_TRUE(box->text().startsWith(row.typed)) << box->text().toStdString();
        // Return ends the edit, which is when a text that is not acceptable is refused. Only then
        // is the box committed.
        QTest::keyClick(box, Qt::Key_Return);
        delegate.setModelData(box, &model, index);
        EXPECT_EQ(model.writes, row.written.isValid() ? QVariantList{row.written} : QVariantList{});
        delete box;
    }
    QLocale::setDefault(before);
}

TEST_F(PropertyEditorsTest, UnavailableEntriesCannotBeChosen)
{
    // An enumeration has two names per entry: the value "B" is a symbolic and opens the box on the
    // display name "b". The unavailable entries are listed by display name.
    const QModelIndex index = addFeature(7, QStringLiteral("B"), true,
                                         {{PropertyItemRole::EntryDisplayNamesRole, QStringList{"a", "b", "c"}},
                                          {PropertyItemRole::EntrySymbolicsRole, QStringList{"A", "B", "C"}},
                                          {PropertyItemRole::EntryToolTipsRole, QStringList{"ta", "tb", "tc"}},
                                          {PropertyItemRole::UnavailableEntryDisplayNamesRole, QStringList{"c"}}});
    auto* box = qobject_cast<QComboBox*>(editorFor(index));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), QStringLiteral("b"));
    auto* entries = qobject_cast<QStandardItemModel*>(box->model());
    ASSERT_NE(entries, nullptr);
    EXPECT_TRUE(entries->item(0)->isEnabled());
    EXPECT_FALSE(entries->item(2)->isEnabled());
    EXPECT_EQ(testsupport::shownText(entries->item(2)->data(Qt::ToolTipRole).toString()).text, QStringLiteral("tc"));
    box->setCurrentIndex(0);
    delegate.setModelData(box, &model, index);
    // The symbolic is written, not the display name "a" or the position in the list.
    EXPECT_EQ(model.writes, QVariantList{QStringLiteral("A")});
}

TEST(Int64SliderSpinbox, KeepsSixtyFourBitsAndRefusesAStepOfZero)
{
    Int64SliderSpinbox pair;
    const qint64 big = 1LL << 40;
    pair.setRange(0, big * 4);
    // A refused step leaves the old one in force, here 1.
    EXPECT_FALSE(pair.setSingleStep(0));
    EXPECT_EQ(pair.singleStep(), 1);
    ASSERT_TRUE(pair.setSingleStep(1024));
    pair.setValue(big + 7);
    // The slider can only stand on whole steps, but the pair keeps the exact value. 2^40 + 7
    // divided by 1024 puts the slider at 2^30 with 7 left over, and that remainder must not be
    // lost when the slider is moved to match.
    EXPECT_EQ(pair.value(), big + 7) << "a value between two steps was moved";
    EXPECT_EQ(pair.property("value").toLongLong(), big + 7);
    EXPECT_EQ(pair.slider()->value(), (big + 7) / 1024);
    EXPECT_EQ(pair.slider()->maximum(), big * 4 / 1024);
    // In the other direction the slider's position is multiplied by the step: position 3 becomes
    // 3072.
    pair.slider()->setValue(3);
    EXPECT_EQ(pair.value(), 3 * 1024);
}

}  // namespace
