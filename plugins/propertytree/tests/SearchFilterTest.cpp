// Which rows the search filter lets through, over a small tree carrying the item roles.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <functional>

#include "PropertyItemRole.h"
#include "SearchFilterProxyModel.h"

namespace {

// Checks a SearchFilterProxyModel over a fixed tree of two modules, comparing the names it lets
// through with expected lists. makeRow turns a compact row description into an item with its
// roles, SetUp hangs those items into the source model and puts the filter on top. shown() walks
// the filter depth first, so an expected list fixes the order as well as the selection, and a row
// appears only where all its ancestors passed. The tests change filter settings and leave the tree
// alone.
struct Row {
    const char* name;
    const char* nodeName;
    int type = 0;
    bool implemented = true;
    int visibility = 0;
};

// The item comes back without a parent. The caller must append it to another item or to the model,
// which then owns and deletes it.
QStandardItem* makeRow(const Row& row)
{
    auto* item = new QStandardItem(QString::fromLatin1(row.name));
    item->setData(QString::fromLatin1(row.nodeName), PropertyItemRole::NodeNameRole);
    item->setData(row.type, PropertyItemRole::NodeTypeRole);
    item->setData(row.implemented, PropertyItemRole::ImplementedRole);
    item->setData(row.visibility, PropertyItemRole::VisibilityRole);
    // One flag per level, in three roles that must be numbered consecutively from
    // VisibleBeginnerRole. A visibility of 1 gives false, true, true; a visibility of 3 gives
    // false three times, so no level alone shows that row.
    for (int level = 0; level < 3; ++level) {
        item->setData(row.visibility <= level, PropertyItemRole::VisibleBeginnerRole + level);
    }
    return item;
}

// Remote Device
//   Analog Control (category)
//     Gain; Gain Auto (Expert); Black Level (not implemented); Test Register (Invisible)
//     Gain Auto entry "Continuous" (enumeration entry)
//   Hidden Category (category, not implemented)
//     Exposure Time (node ExposureTime)
//   Device Temperature (node DeviceTemperature, Guru)
// System
//   Vendor Name (node TLVendorName)
class SearchFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two modules get a display text and none of the item roles, so the filter has to cope
        // with rows that carry no visibility or implemented flag.
        auto* remote = new QStandardItem(QStringLiteral("Remote Device"));
        auto* analog = makeRow({"Analog Control", "AnalogControl", 6});
        analog->appendRow(makeRow({"Gain", "Gain", 3}));
        QStandardItem* gainAuto = makeRow({"Gain Auto", "GainAuto", 7, true, 1});
        gainAuto->appendRow(makeRow({"Continuous", "GainAuto_Continuous", 8}));
        analog->appendRow(gainAuto);
        analog->appendRow(makeRow({"Black Level", "BlackLevel", 3, false}));
        analog->appendRow(makeRow({"Test Register", "TestRegister", 5, true, 3}));
        remote->appendRow(analog);
        auto* hidden = makeRow({"Hidden Category", "HiddenCategory", 6, false});
        hidden->appendRow(makeRow({"Exposure Time", "ExposureTime", 3}));
        remote->appendRow(hidden);
        remote->appendRow(makeRow({"Device Temperature", "DeviceTemperature", 3, true, 2}));
        auto* system = new QStandardItem(QStringLiteral("System"));
        system->appendRow(makeRow({"Vendor Name", "TLVendorName", 4}));
        source.appendRow(remote);
        source.appendRow(system);
        filter.setSourceModel(&source);
        filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    }

    // Each name is followed at once by the names of its own subtree, so a parent stands before its
    // children. An empty result means that not even a module passed.
    QStringList shown(const QModelIndex& parent = QModelIndex()) const
    {
        QStringList names;
        for (int row = 0; row < filter.rowCount(parent); ++row) {
            const QModelIndex index = filter.index(row, 0, parent);
            names << index.data().toString();
            names << shown(index);
        }
        return names;
    }

    // Declared before the filter, so that the filter is destroyed first and does not outlive its
    // source.
    QStandardItemModel source;
    SearchFilterProxyModel filter;
};

TEST_F(SearchFilter, RowsByLevelFlagAndPattern)
{
    const struct {
        const char* what;
        int level;
        bool invisible;
        const char* pattern;
        QStringList rows;
    } cases[] = {
        {"beginner, no pattern: entries, hidden and not-implemented rows left out",
         0,
         false,
         "",
         {"Remote Device", "Analog Control", "Gain", "Hidden Category", "Exposure Time", "System", "Vendor Name"}},
        {"expert adds its feature but never the entry",
         1,
         false,
         "",
         {"Remote Device", "Analog Control", "Gain", "Gain Auto", "Hidden Category", "Exposure Time", "System",
          "Vendor Name"}},
        {"guru",
         2,
         false,
         "",
         {"Remote Device", "Analog Control", "Gain", "Gain Auto", "Hidden Category", "Exposure Time",
          "Device Temperature", "System", "Vendor Name"}},
        {"an unknown level shows nothing below the modules", 7, false, "", {"Remote Device", "System"}},
        {"invisible rows with the flag",
         0,
         true,
         "",
         {"Remote Device", "Analog Control", "Gain", "Test Register", "Hidden Category", "Exposure Time", "System",
          "Vendor Name"}},
        {"case-insensitive display name", 1, false, "gain", {"Remote Device", "Analog Control", "Gain", "Gain Auto"}},
        {"node name match where the display name differs", 0, false, "TLVendor", {"System", "Vendor Name"}},
        {"not-implemented category kept for a matching descendant",
         0,
         false,
         "exposure",
         {"Remote Device", "Hidden Category", "Exposure Time"}},
        {"not-implemented feature hidden although it matches", 0, false, "black", {}},
        {"entry never listed although it matches", 1, false, "Continuous", {}},
        {"matching category shows its shown subtree", 0, false, "analog", {"Remote Device", "Analog Control", "Gain"}},
        {"matching module shows its shown rows", 0, false, "system", {"System", "Vendor Name"}},
        {"nothing matches: no rows at all", 2, true, "zzz", {}},
    };
    // One filter serves all cases, so each case sets level, flag and pattern anew and nothing
    // carries over from the case before.
    for (const auto& c : cases) {
        filter.setVisibilityLevel(c.level);
        filter.setShowInvisibleNodes(c.invisible);
        filter.setFilterFixedString(QString::fromLatin1(c.pattern));
        EXPECT_EQ(shown(), c.rows) << c.what;
    }
}

TEST_F(SearchFilter, LevelChangeShowsAtOnce)
{
    // The pattern matches a row of visibility 1, which the starting level hides. Raising the level
    // must filter again by itself, as the pattern is not set a second time.
    filter.setFilterFixedString(QStringLiteral("Gain Auto"));
    EXPECT_TRUE(shown().isEmpty());
    filter.setVisibilityLevel(1);
    EXPECT_EQ(shown(), (QStringList{"Remote Device", "Analog Control", "Gain Auto"}));
}

}  // namespace
