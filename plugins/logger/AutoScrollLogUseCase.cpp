#include "AutoScrollLogUseCase.h"

#include "framework/Settings.h"

namespace {
const QString kGroup = QStringLiteral("AutoScrollLogUseCase");
const QString kKey = QStringLiteral("autoscroll");
}  // namespace

AutoScrollLogUseCase::AutoScrollLogUseCase(QObject* parent) : QObject(parent)
{
    enabled_ = Settings::instance().getValues(kGroup).value(kKey).toBool();
}

AutoScrollLogUseCase::~AutoScrollLogUseCase()
{
    Settings::instance().setValues(kGroup, {{kKey, enabled_}});
}
