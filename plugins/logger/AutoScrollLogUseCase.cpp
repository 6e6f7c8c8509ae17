/*
 * Loads the auto-scroll flag on construction, with false as the default, and stores it on
 * destruction; changes in between stay in memory.
 */
#include "AutoScrollLogUseCase.h"

#include "framework/Settings.h"
#include "framework/StoredGroup.h"

namespace {
const QString kGroup = QStringLiteral("AutoScrollLogUseCase");
const QString kKey = QStringLiteral("autoscroll");
}  // namespace

AutoScrollLogUseCase::AutoScrollLogUseCase(QObject* parent) : QObject(parent)
{
    enabled_ = StoredGroup(kGroup).boolean(kKey, false);
}

AutoScrollLogUseCase::~AutoScrollLogUseCase()
{
    Settings::instance().setValues(kGroup, {{kKey, enabled_}});
}
