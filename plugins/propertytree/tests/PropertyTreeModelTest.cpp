// The property tree model over a simulated camera's feature trees.
#include <QSignalSpy>

#include "CameraFixture.h"
#include "PropertyItemRole.h"
#include "PropertyTreeModel.h"

namespace liblumeyard::test {
namespace {

class PropertyTreeModelTest : public CameraTest {
protected:
    // Searches depth first and returns the name column of the first row whose node name matches. A
    // row is tested before its children, so a parent wins over a descendant of the same name. The
    // result is invalid when the whole tree has no match.
    QModelIndex find(const QString& nodeName, const QModelIndex& parent = QModelIndex()) const
    {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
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

    // The value column of a feature's row; invalid where the tree has no such row.
    QModelIndex valueOf(const QString& nodeName) const
    {
        // Values and their roles are read from column 1, while find returns column 0.
        const QModelIndex row = find(nodeName);
        return row.isValid() ? row.sibling(row.row(), 1) : QModelIndex();
    }

    // Until the mode has fallen back to Off and the exposure time it held is writable again.
    static ::testing::AssertionResult onceEnded(const QModelIndex& modeValue, const QModelIndex& timeValue)
    {
        // Both conditions have to hold at the same moment, since the two rows may be updated one
        // after the other. qWaitFor keeps the event loop running, so the changes can arrive while
        // it polls. The indexes are not persistent and are good only as long as the tree is not
        // rebuilt during the wait.
        if (QTest::qWaitFor(
                [&] {
                    return modeValue.data(PropertyItemRole::ValueRole).toString() == QLatin1String("Off") &&
                           timeValue.data(PropertyItemRole::WritableRole).toBool();
                },
                5000)) {
            return ::testing::AssertionSuccess();
        }
        // Names the state of both rows, so a timeout tells whether the mode or the writable flag
        // was left behind.
        return ::testing::AssertionFailure() << modeValue.data(PropertyItemRole::ValueRole).toString().toStdString()
                                             << ", ExposureTime writable "
                                             << timeValue.data(PropertyItemRole::WritableRole).toBool();
    }

    PropertyTreeModel model;
};

TEST_F(PropertyTreeModelTest, ModuleRowsInTheCamerasOrder)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    model.setNodeMaps(camera->features());
    // One top-level row for each feature tree of the camera, in the same order.
    ASSERT_EQ(model.rowCount(), static_cast<int>(camera->features().size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex module = model.index(row, 0);
        EXPECT_EQ(module.data().toString(), camera->features()[row]->name());
        EXPECT_FALSE(module.parent().isValid());
        // A module has no value: its second column is empty and can be selected but is not
        // enabled.
        EXPECT_FALSE(model.index(row, 1).data().isValid());
        EXPECT_EQ(model.flags(model.index(row, 1)), Qt::ItemIsSelectable);
    }
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_FALSE(model.headerData(1, Qt::Vertical).isValid());
    // The row just past the end must give an invalid index.
    EXPECT_FALSE(model.index(model.rowCount(), 0).isValid());
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(PropertyTreeModelTest, FeatureRowsShowAndEditTheCamerasValues)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    model.setNodeMaps(camera->features());
    const QModelIndex width = find(QStringLiteral("Width"));
    ASSERT_TRUE(width.isValid());
    const QModelIndex value = width.sibling(width.row(), 1);
    const QVariant raw = value.data(PropertyItemRole::ValueRole);
    const QString unit = value.data(PropertyItemRole::UnitRole).toString();
    // The display text is the value, then a space and the unit when there is one. The edit text
    // leaves the unit out, so that an editor does not get it as part of the value.
    const QString expected = raw.toString() + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
    EXPECT_EQ(value.data().toString(), expected);
    EXPECT_EQ(value.data(Qt::EditRole).toString(), raw.toString());

    const QModelIndex vendor = find(QStringLiteral("DeviceVendorName"));
    ASSERT_TRUE(vendor.isValid());
    const QModelIndex vendorValue = vendor.sibling(vendor.row(), 1);
    EXPECT_FALSE(vendorValue.data(PropertyItemRole::WritableRole).toBool());
    // A read-only feature has only its value cell disabled; its name cell stays enabled.
    EXPECT_EQ(model.flags(vendorValue), Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags(vendor), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

TEST_F(PropertyTreeModelTest, RolesWithoutAnswerLogOnce)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    model.setNodeMaps(camera->features());
    const QModelIndex gain = find(QStringLiteral("Gain"));
    ASSERT_TRUE(gain.isValid());
    for (int role : {267, 285, 286, 290, 291, 400}) {
        // The result is dropped on purpose: this empties the journal, so that the next call
        // returns only what the query for this role logged.
        journal();
        EXPECT_FALSE(gain.data(role).isValid()) << role;
        const auto lines = journal();
        // Counts by title, so other lines logged in the meantime do not disturb the result.
        const auto unknown =
            std::count_if(lines.begin(), lines.end(), [](const auto& line) { return line.title == "Unknown Role"; });
        EXPECT_EQ(unknown, 1) << role;
    }
}

TEST_F(PropertyTreeModelTest, AsynchronousWriteIsPendingUntilSubmit)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    model.setNodeMaps(camera->features());
    const QModelIndex gain = find(QStringLiteral("Gain"));
    ASSERT_TRUE(gain.isValid());
    const QModelIndex value = gain.sibling(gain.row(), 1);
    ASSERT_TRUE(value.data(PropertyItemRole::AsynchronousRole).toBool());
    // Writes back the value the feature already has. That still counts as a pending write, and the
    // camera's setting does not change.
    EXPECT_TRUE(model.setData(value, value.data(PropertyItemRole::ValueRole), Qt::EditRole));
    // The first submit sends the pending write and returns true. The second finds nothing left and
    // returns false.
    EXPECT_TRUE(model.submit());
    EXPECT_FALSE(model.submit());
    // The value cell of a module takes no write.
    EXPECT_FALSE(model.setData(model.index(0, 1), 1, Qt::EditRole));
}

TEST_F(PropertyTreeModelTest, ChangeReachesItsOwnRowOnly)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    model.setNodeMaps(camera->features());
    const QModelIndex gain = find(QStringLiteral("Gain"));
    ASSERT_TRUE(gain.isValid());
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    camera->notifyFeature(QStringLiteral("Gain"), false);
    // One notification may be passed on as several signals, so at least one is required and each
    // of them is checked.
    ASSERT_GE(changes.count(), 1);
    for (const auto& change : changes) {
        const auto left = change.at(0).value<QModelIndex>();
        const auto right = change.at(1).value<QModelIndex>();
        EXPECT_EQ(left.data(PropertyItemRole::NodeNameRole).toString(), QStringLiteral("Gain"));
        // The changed range has to span the name and the value column of the row.
        EXPECT_EQ(left.column(), 0);
        EXPECT_EQ(right.column(), 1);
        for (int role : change.at(2).value<QVector<int>>()) {
            // Item roles stop at the asynchronous flag; the notify flag has none.
            EXPECT_GE(role, 257);
            EXPECT_LE(role, 292);
        }
    }
}

// The camera ends a "Once" by itself: the row shows the mode it fell back to, and the
// feature it held read-only is editable again, without a refresh.
TEST_F(PropertyTreeModelTest, AOnceTheCameraEndsShowsAndFreesWhatItHeld)
{
    Camera* camera = open(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    model.setNodeMaps(camera->features());
    const QModelIndex modeValue = valueOf(QStringLiteral("ExposureAuto"));
    const QModelIndex timeValue = valueOf(QStringLiteral("ExposureTime"));
    ASSERT_TRUE(modeValue.isValid() && timeValue.isValid());
    // Needed as a starting point: unless the time is writable now, its being writable at the end
    // would say nothing about "Once" having released it.
    ASSERT_TRUE(timeValue.data(PropertyItemRole::WritableRole).toBool());
    ASSERT_TRUE(model.setData(modeValue, QStringLiteral("Once"), Qt::EditRole));
    ASSERT_TRUE(model.submit());
    // Waits until the row shows "Once" before looking for its end. Otherwise an Off left from
    // before the write would satisfy onceEnded at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return modeValue.data(PropertyItemRole::ValueRole).toString() == QLatin1String("Once"); }, 5000));
    EXPECT_TRUE(onceEnded(modeValue, timeValue));
}

// The camera is opened again while its "Once" runs: that one is watched too, and its end shown.
TEST_F(PropertyTreeModelTest, AOnceRunningWhenTheCameraOpensIsWatched)
{
    Camera* camera = open(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    // Written to the camera directly, as the model has not been given its features yet.
    ASSERT_TRUE(camera->setData(QStringLiteral("ExposureAuto"), QStringLiteral("Once"), role(FeatureRole::ValueRole)));
    ASSERT_TRUE(waitForValue(camera, QStringLiteral("ExposureAuto"), QStringLiteral("Once")));
    manager->removeAllCameras();
    // Removal goes on after the call returns. The camera is opened again only when none is left
    // and no work is pending, and the old pointer is then replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->cameraCount() == 0 && !anyPending(); }, 10000));
    camera = open(kMonoCamera);
    ASSERT_NE(camera, nullptr);
    // Only for the failure message. It is not asserted, because the "Once" may already have ended
    // by the time the camera is open again.
    const QString shownAtOpen = camera->data(QStringLiteral("ExposureAuto"), role(FeatureRole::ValueRole)).toString();
    model.setNodeMaps(camera->features());
    const QModelIndex modeValue = valueOf(QStringLiteral("ExposureAuto"));
    const QModelIndex timeValue = valueOf(QStringLiteral("ExposureTime"));
    ASSERT_TRUE(modeValue.isValid() && timeValue.isValid());
    EXPECT_TRUE(onceEnded(modeValue, timeValue)) << "shown at the open " << shownAtOpen.toStdString();
}

}  // namespace
}  // namespace liblumeyard::test
