// The property dock over simulated cameras: it follows the manager's selection and removal,
// and keeps its options in its settings group.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTextEdit>
#include <QTreeView>

#include "CameraFixture.h"
#include "PropertyDockWidget.h"
#include "PropertyItemRole.h"
#include "PropertyTreeModel.h"
#include "SearchFilterProxyModel.h"
#include "framework/Settings.h"
#include "testing/ShownText.h"

namespace liblumeyard::test {
namespace {

const QString kGroup = QStringLiteral("Camera properties");

class PropertyDockTest : public CameraTest {
protected:
    // The base class goes first because the dock is handed the manager it provides.
    void SetUp() override
    {
        CameraTest::SetUp();
        dock = std::make_unique<PropertyDockWidget>(kGroup);
        dock->setCameraManager(manager);
    }
    // The dock goes before the base class tears down, so that it is not left watching a manager
    // whose cameras are being taken away.
    void TearDown() override
    {
        dock.reset();
        CameraTest::TearDown();
    }

    // Searches depth first, a row before its children, and returns an invalid index when nothing
    // fits. It walks the model the view shows, so a row hidden by the search is not found. An
    // index should be fetched after the search text is set, as filtering changes the rows.
    QModelIndex find(const QString& nodeName, const QModelIndex& parent = QModelIndex()) const
    {
        QAbstractItemModel* model = dock->treeView()->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(PropertyItemRole::NodeNameRole).toString() == nodeName) {
                return index;
            }
            const QModelIndex below = find(nodeName, index);
            if (below.isValid()) {
                return below;
            }
        }
        return {};
    }

    // For the states in which all six controls agree. A camera without settings files splits them,
    // so that test checks its controls one by one.
    void expectEnabled(bool enabled) const
    {
        EXPECT_EQ(dock->updateAction()->isEnabled(), enabled);
        EXPECT_EQ(dock->loadAction()->isEnabled(), enabled);
        EXPECT_EQ(dock->saveAction()->isEnabled(), enabled);
        EXPECT_EQ(dock->treeView()->isEnabled(), enabled);
        EXPECT_EQ(dock->searchEdit()->isEnabled(), enabled);
        EXPECT_EQ(dock->visibilityBox()->isEnabled(), enabled);
    }

    std::unique_ptr<PropertyDockWidget> dock;
};

TEST_F(PropertyDockTest, FollowsTheSelectedCameraAndItsRemoval)
{
    // A manager alone does not enable the dock; a camera must be selected.
    expectEnabled(false);
    Camera* colour = open(kColourCamera);
    Camera* mono = open(kMonoCamera);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(mono, nullptr);
    manager->selectCamera(colour->key());
    EXPECT_EQ(dock->cameraKey(), colour->key());
    // Each feature tree of the camera gives one top row.
    EXPECT_EQ(dock->model()->rowCount(), static_cast<int>(colour->features().size()));
    EXPECT_TRUE(dock->treeView()->isExpanded(dock->treeView()->model()->index(0, 0)));
    expectEnabled(true);
    EXPECT_EQ(dock->loadAction()->toolTip(), QStringLiteral("Load camera settings"));

    // The filter must leave the match reachable: its parent is expected to be open without anyone
    // expanding it.
    dock->searchEdit()->setText(QStringLiteral("Width"));
    const QModelIndex width = find(QStringLiteral("Width"));
    ASSERT_TRUE(width.isValid());
    EXPECT_TRUE(dock->treeView()->isExpanded(width.parent()));

    // Removing a camera that is not selected must leave the shown one alone, down to the typed
    // search text.
    manager->removeCamera(mono->key());
    EXPECT_EQ(dock->cameraKey(), colour->key());
    EXPECT_EQ(dock->searchEdit()->text(), QStringLiteral("Width"));
    expectEnabled(true);

    // Removing the selected camera empties the tree, clears the search and disables the controls.
    manager->removeCamera(colour->key());
    EXPECT_TRUE(dock->cameraKey().isEmpty());
    EXPECT_EQ(dock->model()->rowCount(), 0);
    EXPECT_TRUE(dock->searchEdit()->text().isEmpty());
    expectEnabled(false);
}

TEST_F(PropertyDockTest, SettingsFilesUnavailableShowTheReasonInTheToolTips)
{
    // The variant is set before the camera is opened, so the camera is opened without support for
    // settings files.
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kMonoCamera, SIM_VARIANT_NO_STREAMABLE),
              0);
    Camera* mono = open(kMonoCamera);
    ASSERT_NE(mono, nullptr);
    manager->selectCamera(mono->key());
    EXPECT_TRUE(dock->updateAction()->isEnabled());
    EXPECT_FALSE(dock->loadAction()->isEnabled());
    EXPECT_FALSE(dock->saveAction()->isEnabled());
    // The reason follows the usual tool tip after an empty line, so the action still says what it
    // would do.
    const QString reason = QStringLiteral("\n\nThis feature is not supported by the selected camera.");
    EXPECT_EQ(dock->loadAction()->toolTip(), QStringLiteral("Load camera settings") + reason);
    EXPECT_EQ(dock->saveAction()->toolTip(), QStringLiteral("Save current camera settings") + reason);
}

TEST_F(PropertyDockTest, SearchOptionsExcludeEachOtherAndShapeThePattern)
{
    dock->wildcardAction()->setChecked(true);
    dock->searchEdit()->setText(QStringLiteral("Gain*"));
    EXPECT_EQ(dock->filter()->filterRegExp().patternSyntax(), QRegExp::Wildcard);
    // Choosing one syntax must uncheck the other. Choosing it again unchecks it and does not bring
    // the other back, which leaves the plain fixed-string search.
    dock->regExpAction()->trigger();
    EXPECT_FALSE(dock->wildcardAction()->isChecked());
    EXPECT_EQ(dock->filter()->filterRegExp().patternSyntax(), QRegExp::RegExp);
    dock->regExpAction()->trigger();
    EXPECT_FALSE(dock->wildcardAction()->isChecked());
    EXPECT_EQ(dock->filter()->filterRegExp().patternSyntax(), QRegExp::FixedString);
    EXPECT_EQ(dock->filter()->filterCaseSensitivity(), Qt::CaseInsensitive);
    dock->caseSensitiveAction()->trigger();
    EXPECT_EQ(dock->filter()->filterCaseSensitivity(), Qt::CaseSensitive);
}

TEST_F(PropertyDockTest, CopiesTheCurrentValue)
{
    Camera* colour = open(kColourCamera);
    ASSERT_NE(colour, nullptr);
    manager->selectCamera(colour->key());
    const QModelIndex width = find(QStringLiteral("Width"));
    ASSERT_TRUE(width.isValid());
    // A known text goes in first, so that a copy that never happens cannot pass on what an earlier
    // test left in the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    dock->treeView()->setCurrentIndex(width);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(1, 1));
    // The event alone is expected to copy the value; no menu entry is picked.
    QApplication::sendEvent(dock.get(), &menu);
    EXPECT_EQ(QApplication::clipboard()->text(), width.data(PropertyItemRole::ValueRole).toString());
    EXPECT_FALSE(dock->descriptionPane()->toPlainText().isEmpty()) << "the selection showed no description";
}

// What a camera's description says is shown as written wherever the tree shows it, and the
// images its markup names are never loaded.
TEST_F(PropertyDockTest, CameraTextsShowAsWritten)
{
    // The markup is escaped once for the XML, so the camera's text itself is an img tag. The
    // doubly escaped ampersand reads as &amp; after parsing and must be shown as those five
    // characters, not as a bare ampersand.
    const char* nodes = R"(<Enumeration Name="MarkupEnum">
  <ToolTip>&lt;img src="/nonexistent/tip.png"&gt;</ToolTip>
  <Description>&lt;img src="/nonexistent/description.png"&gt; &amp;amp;</Description>
  <EnumEntry Name="One"><ToolTip>&lt;img src="/nonexistent/entry.png"&gt;</ToolTip><Value>1</Value></EnumEntry>
  <EnumEntry Name="Two"><Value>2</Value></EnumEntry>
  <pValue>MarkupValue</pValue>
</Enumeration>
<Integer Name="MarkupValue"><Value>1</Value></Integer>
)";
    // The nodes are added before the camera is opened, so that they are part of the description it
    // is opened with.
    ASSERT_EQ(sim().Call<PSimCtl_AddRemoteNodes>("SimCtl_AddRemoteNodes", kColourCamera, "MarkupEnum", nodes), 0);
    Camera* colour = open(kColourCamera);
    ASSERT_NE(colour, nullptr);
    manager->selectCamera(colour->key());
    const QModelIndex feature = find(QStringLiteral("MarkupEnum"));
    ASSERT_TRUE(feature.isValid());
    // The editor belongs to the value, which sits in column 1, while find() returns column 0.
    const QModelIndex value = feature.sibling(feature.row(), 1);
    // The delegate is asked directly, without starting an edit in the view, so the test deletes
    // the editor itself at the end.
    QWidget* editor =
        dock->treeView()->itemDelegate()->createEditor(dock->treeView()->viewport(), QStyleOptionViewItem(), value);
    auto* entries = qobject_cast<QComboBox*>(editor);
    ASSERT_NE(entries, nullptr);
    struct Row {
        const char* what;
        QString shown;
        QString written;
    };
    const Row rows[] = {
        {"the row's tool tip", feature.data(Qt::ToolTipRole).toString(),
         QStringLiteral("<img src=\"/nonexistent/tip.png\">")},
        {"an entry's tool tip in the editor", entries->itemData(0, Qt::ToolTipRole).toString(),
         QStringLiteral("<img src=\"/nonexistent/entry.png\">")},
        {"the description pane", feature.data(PropertyItemRole::ToolTipHtmlRole).toString(),
         QStringLiteral("<img src=\"/nonexistent/description.png\"> &amp;")},
    };
    // Both checks are needed: the text must read as the camera wrote it, and no image may result
    // from it.
    for (const Row& row : rows) {
        const testsupport::ShownText shown = testsupport::shownText(row.shown);
        EXPECT_TRUE(shown.text.contains(row.written)) << row.what << ": " << shown.text.toStdString();
        EXPECT_EQ(shown.images, 0) << row.what;
    }
    delete editor;
}

TEST_F(PropertyDockTest, OptionsRoundTripThroughTheSettingsGroup)
{
    // The fixture's dock goes first, so that it cannot store its own options over the entry
    // planted next.
    dock.reset();
    // An entry under the name without a toolkit version must be gone afterwards; the header state
    // is kept under a name that carries the running Qt version.
    Settings::instance().setValue(kGroup, QStringLiteral("headerState"), QByteArray("old"));
    dock = std::make_unique<PropertyDockWidget>(kGroup);
    dock->visibilityBox()->setCurrentIndex(2);
    dock->caseSensitiveAction()->setChecked(true);
    dock->regExpAction()->setChecked(true);
    // Destroying the dock completes the storing, so the group is read only after this.
    dock.reset();

    const QMap<QString, QVariant> stored = Settings::instance().getValues(kGroup);
    EXPECT_FALSE(stored.contains(QStringLiteral("headerState")));
    EXPECT_TRUE(stored.contains(QStringLiteral("headerStateQt%1").arg(QLatin1String(qVersion()))));
    EXPECT_EQ(stored.value(QStringLiteral("visibility")).toInt(), 2);

    dock = std::make_unique<PropertyDockWidget>(kGroup);
    EXPECT_EQ(dock->visibilityBox()->currentIndex(), 2);
    // The restored level must reach the filter as well as the box; otherwise the tree would not
    // match what the box says.
    EXPECT_EQ(dock->filter()->visibilityLevel(), 2);
    EXPECT_TRUE(dock->caseSensitiveAction()->isChecked());
    EXPECT_FALSE(dock->wildcardAction()->isChecked());
    EXPECT_TRUE(dock->regExpAction()->isChecked());
    // Puts the options back to their defaults, so that what this dock stores does not carry over
    // to another test that uses the group.
    dock->visibilityBox()->setCurrentIndex(0);
    dock->caseSensitiveAction()->setChecked(false);
    dock->regExpAction()->setChecked(false);
    dock->setCameraManager(manager);
}

}  // namespace
}  // namespace liblumeyard::test
