// The property tree's own item roles: FeatureRole without the selector block, so that from 270
// upwards an item role is one lower than the FeatureRole it reads.
#pragma once

namespace PropertyItemRole {
enum : int {
    ReadableRole = 257,
    WritableRole = 258,
    ImplementedRole = 259,
    VisibilityRole = 260,
    VisibleBeginnerRole = 261,
    VisibleExpertRole = 262,
    VisibleGuruRole = 263,
    NodeNameRole = 264,
    DisplayNameRole = 265,
    ToolTipHtmlRole = 266,
    NodeTypeRole = 268,
    ValueRole = 269,
    MinimumRole = 270,
    MaximumRole = 271,
    IncrementRole = 272,
    UnitRole = 274,
    RepresentationRole = 275,
    DisplayPrecisionRole = 276,
    EntrySymbolicsRole = 278,
    EntryDisplayNamesRole = 282,
    UnavailableEntryDisplayNamesRole = 283,
    EntryToolTipsRole = 284,
    LengthRole = 288,
    AccessStatusRole = 289,
    AsynchronousRole = 292,
};

// The FeatureRole an item role reads, or 0 when the item does not answer it.
int featureRoleOf(int itemRole);
// The item role that reads a FeatureRole, or 0 when none does.
int itemRoleOf(int featureRole);
}  // namespace PropertyItemRole
