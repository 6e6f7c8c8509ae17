// The module tree model over snapshot JSON in the updater's format.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QIcon>
#include <QJsonArray>
#include <QSignalSpy>

#include "ModuleTreeModel.h"
#include "ModuleTreeRole.h"

namespace {

// The display name differs from the key, so "A" is shown as "A name".
QJsonObject tl(const QString& key)
{
    return {{"key", key}, {"type", "tl"}, {"displayName", key + " name"}, {"tlType", "Mixed"}};
}

// The GigE flag follows from the type: only "GEV" sets it.
QJsonObject ifc(const QString& key, const QString& tlType = "U3V")
{
    return {{"key", key},
            {"type", "interface"},
            {"displayName", key},
            {"tlType", tlType},
            {"isGevInterface", tlType == "GEV"}};
}

// The key alone says where a device belongs: "A::usb::cam1" goes under "A::usb". The status text
// stays "ReadWrite" whatever number is passed, so tests that depend on the text have to replace
// it.
QJsonObject dev(const QString& key, int accessStatus = 1, const QString& tlType = "U3V")
{
    return {{"key", key},
            {"type", "device"},
            {"displayName", key},
            {"vendor", "Quovera"},
            {"serialnumber", key + "-sn"},
            {"tlType", tlType},
            {"accessStatus", accessStatus},
            {"accessStatusString", "ReadWrite"},
            {"opened", false},
            {"isGevDevice", tlType == "GEV"},
            {"isGevIpInvalid", false}};
}

// The three lists are flat; nothing in them but the keys links a device to its interface or an
// interface to its layer.
QJsonObject modules(const QJsonArray& tls, const QJsonArray& ifcs, const QJsonArray& devs)
{
    return {{"tls", tls}, {"ifcs", ifcs}, {"devs", devs}};
}

// Two transport layers, each with one interface and one device.
QJsonObject world()
{
    return modules({tl("A"), tl("B")}, {ifc("A::usb"), ifc("B::gev", "GEV")},
                   {dev("A::usb::cam1"), dev("B::gev::cam2", 1, "GEV")});
}

class ModuleTreeModelTest : public ::testing::Test {
protected:
    // Walks depth first, each row before its children, so a layer is followed by its whole
    // subtree. The result shows order but not depth, which is why parents are checked separately
    // where they matter.
    QStringList keysBelow(const QModelIndex& parent = {}) const
    {
        QStringList keys;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            keys << index.data(ModuleTreeRole::KeyRole).toString();
            keys << keysBelow(index);
        }
        return keys;
    }

    // Declared before the tester, which points to it, so the model is built first and destroyed
    // last.
    ModuleTreeModel model;
    // Follows the changes the model signals and aborts the run at the first inconsistency, so the
    // tests here also check the model's row signals and index rules without saying so.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ModuleTreeModelTest, BuildsTheThreeLevelsUnderTheKeysTheyContain)
{
    model.updateFromJson(world());
    EXPECT_EQ(keysBelow(), (QStringList{"A", "A::usb", "A::usb::cam1", "B", "B::gev", "B::gev::cam2"}));
    const QModelIndex camera = model.indexOfKey("B::gev::cam2");
    ASSERT_TRUE(camera.isValid());
    EXPECT_EQ(camera.parent(), model.indexOfKey("B::gev"));
    EXPECT_EQ(camera.parent().parent(), model.indexOfKey("B"));
    // A transport layer sits at the top, so its parent is the invalid root index.
    EXPECT_FALSE(model.indexOfKey("B").parent().isValid());
    EXPECT_FALSE(model.indexOfKey("nowhere").isValid());
    EXPECT_EQ(model.index(camera.row(), 1, camera.parent()).data().toString(), "Quovera");
    EXPECT_EQ(model.index(camera.row(), 2, camera.parent()).data().toString(), "B::gev::cam2-sn");
    // Vendor is a device column only.
    EXPECT_FALSE(model.index(0, 1).data().isValid());
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Serialnumber");
    // Titles exist for the horizontal header and the display role only.
    EXPECT_FALSE(model.headerData(2, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST_F(ModuleTreeModelTest, EmptyModulesRemoveEveryRow)
{
    // Empty lists, no lists at all and a snapshot without "ifcs" all have to clear the tree: a
    // missing list means nothing is there, not that nothing changed.
    for (const QJsonObject& empty :
         {modules({}, {}, {}), QJsonObject{}, QJsonObject{{"tls", QJsonArray{}}, {"devs", QJsonArray{}}}}) {
        // Loaded again in each round, so there are always two layers to remove.
        model.updateFromJson(world());
        ASSERT_EQ(model.rowCount(), 2);
        model.updateFromJson(empty);
        EXPECT_EQ(model.rowCount(), 0);
    }
}

TEST_F(ModuleTreeModelTest, AReorderedSnapshotMovesNoRowsAndShowsTheNewValues)
{
    model.updateFromJson(world());
    // The spies are attached after the first load and so count only what the second snapshot
    // causes.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QJsonObject renamed = dev("A::usb::cam1");
    renamed.insert("displayName", "renamed");
    model.updateFromJson(
        modules({tl("B"), tl("A")}, {ifc("B::gev", "GEV"), ifc("A::usb")}, {dev("B::gev::cam2", 1, "GEV"), renamed}));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // A stays ahead of B although the snapshot now lists B first. Rows keep their places, so views
    // need not lose selection or expansion on an update.
    EXPECT_EQ(keysBelow(), (QStringList{"A", "A::usb", "A::usb::cam1", "B", "B::gev", "B::gev::cam2"}));
    EXPECT_EQ(model.indexOfKey("A::usb::cam1").data().toString(), "renamed");
}

TEST_F(ModuleTreeModelTest, AVanishedTransportLayerTakesItsSubtreeInOneRemoval)
{
    model.updateFromJson(world());
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.updateFromJson(modules({tl("B")}, {ifc("B::gev", "GEV")}, {dev("B::gev::cam2", 1, "GEV")}));
    // The layer, its interface and its device go with one signal, not one for each level.
    ASSERT_EQ(removed.count(), 1);
    // The first argument of rowsRemoved is the parent; an invalid one means the row went from the
    // top level.
    EXPECT_FALSE(removed.first().at(0).value<QModelIndex>().isValid());
    EXPECT_EQ(keysBelow(), (QStringList{"B", "B::gev", "B::gev::cam2"}));
    // A new device comes last under its interface.
    model.updateFromJson(modules({tl("B")}, {ifc("B::gev", "GEV")}, {dev("B::gev::cam3"), dev("B::gev::cam2")}));
    // cam3 stands first in the snapshot but is placed after cam2, since a row that is already
    // there keeps its place.
    EXPECT_EQ(keysBelow(), (QStringList{"B", "B::gev", "B::gev::cam2", "B::gev::cam3"}));
}

// Runs of vanished siblings go one removal each; a key that went and comes back is a new row.
TEST_F(ModuleTreeModelTest, VanishedDevicesGoInRunsAndMayComeBack)
{
    QJsonArray five;
    for (int i = 0; i < 5; ++i)
        five.append(dev(QStringLiteral("A::usb::cam%1").arg(i)));
    model.updateFromJson(modules({tl("A")}, {ifc("A::usb")}, five));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.updateFromJson(modules({tl("A")}, {ifc("A::usb")}, {five.at(0), five.at(3)}));
    // Of cam0 to cam4 only 0 and 3 stay. The gaps are 1 to 2 and 4 alone, hence two removals for
    // three devices.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(keysBelow(), (QStringList{"A", "A::usb", "A::usb::cam0", "A::usb::cam3"}));
    EXPECT_FALSE(model.indexOfKey("A::usb::cam1").isValid());
    model.updateFromJson(modules({tl("A")}, {ifc("A::usb")}, {five.at(0), five.at(3), five.at(1)}));
    // cam1 returns behind cam3 and not at its former place, because its old row is gone for good.
    EXPECT_EQ(keysBelow(), (QStringList{"A", "A::usb", "A::usb::cam0", "A::usb::cam3", "A::usb::cam1"}));
    model.updateFromJson(modules({}, {}, {}));
    // After a full clear a device seen earlier has to come back as the only one, with nothing left
    // of the rows from before.
    model.updateFromJson(modules({tl("A")}, {ifc("A::usb")}, {five.at(2)}));
    EXPECT_EQ(keysBelow(), (QStringList{"A", "A::usb", "A::usb::cam2"}));
}

TEST_F(ModuleTreeModelTest, AnEntryWithoutAListedParentIsLeftOut)
{
    // Neither "X" nor "Y::lost" is listed, so their children have no row to hang from. They are
    // skipped without disturbing the valid entries.
    model.updateFromJson(modules({tl("A")}, {ifc("A::usb"), ifc("X::orphan")}, {dev("Y::lost::cam")}));
    EXPECT_EQ(keysBelow(), (QStringList{"A", "A::usb"}));
}

// One device state and what the model has to make of it; extra holds the JSON fields that differ
// from the defaults of dev().
struct StateCase {
    const char* name;
    QJsonObject extra;
    int accessStatus;
    bool open;
    bool restricted;
    bool enabled;
    bool gevIpInvalid;
};

TEST_F(ModuleTreeModelTest, DeviceStateDecidesRolesAndFlags)
{
    // Status 5 counts as open by itself, and status 2 does once "opened" is set. Status 4 is
    // restricted and disabled, status 3 merely disabled. A GigE device with an invalid IP stays
    // enabled even at status 3, so that it can still be picked for configuration; without the GigE
    // flag the invalid mark has no effect.
    const StateCase cases[] = {
        {"openable", {}, 1, false, false, true, false},
        {"open by status", {}, 5, true, false, true, false},
        {"read-only but opened here", {{"opened", true}}, 2, true, false, true, false},
        {"busy", {}, 4, false, true, false, false},
        {"no access", {}, 3, false, false, false, false},
        {"invalid IP of a GigE device", {{"isGevDevice", true}, {"isGevIpInvalid", true}}, 3, false, false, true, true},
        {"invalid IP without GigE", {{"isGevIpInvalid", true}}, 3, false, false, false, false},
    };
    for (const StateCase& c : cases) {
        QJsonObject device = dev("A::usb::cam1", c.accessStatus);
        // insert replaces a field that already exists, so "opened" from dev() turns from false to
        // true in the third case.
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            device.insert(it.key(), it.value());
        // The key is the same in each round, so one row is updated again and again, and nothing of
        // the previous case may linger in it.
        model.updateFromJson(modules({tl("A")}, {ifc("A::usb")}, {device}));
        const QModelIndex index = model.indexOfKey("A::usb::cam1");
        EXPECT_EQ(index.data(ModuleTreeRole::AccessStatusRole).toInt(), c.accessStatus) << c.name;
        EXPECT_EQ(index.data(ModuleTreeRole::IsOpenRole).toBool(), c.open) << c.name;
        EXPECT_EQ(index.data(ModuleTreeRole::RestrictedAccessRole).toBool(), c.restricted) << c.name;
        EXPECT_EQ(index.data(ModuleTreeRole::GevIpInvalidRole).toBool(), c.gevIpInvalid) << c.name;
        EXPECT_EQ(model.flags(index).testFlag(Qt::ItemIsEnabled), c.enabled) << c.name;
        EXPECT_EQ(model.flags(index).testFlag(Qt::ItemIsSelectable), c.enabled) << c.name;
        EXPECT_TRUE(model.flags(index).testFlag(Qt::ItemNeverHasChildren)) << c.name;
        EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().isNull()) << c.name;
    }
    const QModelIndex layer = model.indexOfKey("A");
    // A layer has no access status in its JSON; it reports 3, the same as a device without access,
    // and so never looks openable.
    EXPECT_EQ(layer.data(ModuleTreeRole::AccessStatusRole).toInt(), 3);
    EXPECT_FALSE(layer.data(ModuleTreeRole::IsOpenRole).toBool());
    EXPECT_FALSE(layer.data(ModuleTreeRole::RestrictedAccessRole).toBool());
    EXPECT_TRUE(layer.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.indexOfKey("A::usb").data(Qt::FontRole).isValid());
    EXPECT_FALSE(layer.data(Qt::DecorationRole).isValid());
}

TEST_F(ModuleTreeModelTest, AnAccessRefreshWithoutTheInvalidFlagClearsAStoredOne)
{
    QJsonObject device = dev("B::gev::cam2", 1, "GEV");
    device.insert("isGevIpInvalid", true);
    model.updateFromJson(modules({tl("B")}, {ifc("B::gev", "GEV")}, {device}));
    const QModelIndex index = model.indexOfKey("B::gev::cam2");
    ASSERT_TRUE(index.data(ModuleTreeRole::GevIpInvalidRole).toBool());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The refresh leaves out "isGevIpInvalid". A missing flag has to read as false and not as
    // unchanged, or a corrected address would stay marked as wrong.
    const QJsonObject refresh{{"key", "B::gev::cam2"},
                              {"accessStatus", 5},
                              {"accessStatusString", "OpenReadWrite"},
                              {"opened", true},
                              {"isDisconnected", true},
                              {"isReconnected", false},
                              {"isGevDevice", true},
                              {"gevDeviceIp", "192.168. 10. 20"}};
    // The value written is the whole JSON object, while reading the same role gives just the
    // status number.
    EXPECT_TRUE(model.setData(index, refresh, ModuleTreeRole::AccessStatusRole));
    EXPECT_FALSE(index.data(ModuleTreeRole::GevIpInvalidRole).toBool());
    EXPECT_EQ(index.data(ModuleTreeRole::AccessStatusRole).toInt(), 5);
    EXPECT_TRUE(index.data(ModuleTreeRole::IsOpenRole).toBool());
    // The address is shown as it was sent, padding blanks included.
    EXPECT_TRUE(index.data(Qt::ToolTipRole).toString().contains("192.168. 10. 20"));
    ASSERT_EQ(changed.count(), 1);
    // The second argument is the bottom right index: the signal has to reach column 3, not just
    // the cell that was passed in.
    EXPECT_EQ(changed.first().at(1).value<QModelIndex>().column(), 3);
    EXPECT_EQ(changed.first().at(2).value<QVector<int>>(),
              (QVector<int>{ModuleTreeRole::AccessStatusRole, ModuleTreeRole::GevIpInvalidRole}));

    // The same object under another role, or with an invalid index, has to be refused.
    EXPECT_FALSE(model.setData(index, refresh, Qt::EditRole));
    EXPECT_FALSE(model.setData(QModelIndex(), refresh, ModuleTreeRole::AccessStatusRole));
}

TEST_F(ModuleTreeModelTest, ToolTipsEscapeWhatDevicesSay)
{
    QJsonObject device = dev("A::usb::cam1");
    // The markup has to come out escaped. The percent signs matter too: a tooltip filled in by
    // chained arg() calls would take "%1" or "%2" inside a value for a placeholder and put a later
    // value there.
    device.insert("displayName", "<b>%2</b> & co");
    device.insert("model", "%1");
    model.updateFromJson(modules({tl("A")}, {ifc("A::usb")}, {device}));
    const QString tip = model.indexOfKey("A::usb::cam1").data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("<html><h3>Device</h3><table>"));
    EXPECT_TRUE(tip.contains("<tr><td>Name:</td><td>&lt;b&gt;%2&lt;/b&gt; &amp; co</td></tr>")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("<tr><td>Model:</td><td>%1</td></tr>")) << tip.toStdString();
    // The number comes first and the text from the device's JSON follows in brackets.
    EXPECT_TRUE(tip.contains("<tr><td>Access-Status:</td><td>1 (ReadWrite)</td></tr>"));
    EXPECT_TRUE(tip.endsWith("</table></html>"));
}

TEST_F(ModuleTreeModelTest, DeviceWarningsComeInTheirOrder)
{
    QJsonObject device = dev("B::gev::cam2", 1, "GEV");
    // All three flags are set together to show which warnings appear and in what order.
    device.insert("isGevIpInvalid", true);
    device.insert("isDisconnected", true);
    device.insert("isReconnected", true);
    model.updateFromJson(modules({tl("B")}, {ifc("B::gev", "GEV")}, {device}));
    const QString tip = model.indexOfKey("B::gev::cam2").data(Qt::ToolTipRole).toString();
    const QString subnet = "<h4 align=\"center\" style=\"color:red\">Warning: IP is not in interface subnet!</h4>";
    const QString lost = "<h4 align=\"center\" style=\"color:red\">Warning: Device is disconnected!</h4>";
    // The subnet warning comes before the lost connection, with a line break between the two and
    // none after the last.
    EXPECT_TRUE(tip.endsWith("</table>" + subnet + "<br />" + lost + "</html>")) << tip.toStdString();
    // While the device still counts as disconnected, the reconnected flag must not announce a
    // recovery.
    EXPECT_FALSE(tip.contains("Connection recovered!"));
    const QString interfaceTip = model.indexOfKey("B::gev").data(Qt::ToolTipRole).toString();
    // ifc() supplies no address, yet the spacer row and the IP row are still there with empty
    // cells, so a missing value does not drop its row.
    EXPECT_TRUE(interfaceTip.contains("<tr><td></td><td></td></tr><tr><td>IP:</td><td></td></tr>"))
        << interfaceTip.toStdString();
}

}  // namespace
