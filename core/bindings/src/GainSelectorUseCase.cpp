/*
 * Works out which gain types the camera offers for one channel and sets the camera's selector to
 * the matching entry. An entry is the type followed by the channel, such as DigitalRed, while the
 * Auto type is the bare channel name. A type stays chosen once it is found; until then each
 * request for the selector value searches the camera's entries again.
 */
#include "liblumeyard/GainSelectorUseCase.h"

#include <QRegularExpression>

#include "FeatureValues.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"

namespace liblumeyard {

namespace {

const QString gainSelector = QStringLiteral("GainSelector");
const QString autoType = QStringLiteral("Auto");
const QStringList gainTypes = {autoType, QStringLiteral("Digital"), QStringLiteral("Analog")};

QString channelOf(int index)
{
    static const QStringList channels = {"All", "Red", "Green", "Blue"};
    // An index outside the list gives an empty channel, for which types() offers nothing.
    return channels.value(index);
}

}  // namespace

GainSelectorUseCase::GainSelectorUseCase(CameraInterface* camera, int channelIndex, QObject* parent)
    : FeatureChangedUseCase(camera, gainSelector, parent, always), camera_(camera), channel_(channelOf(channelIndex))
{
}

QStringList GainSelectorUseCase::types() const
{
    if (channel_.isEmpty()) {
        return {};
    }
    const QStringList entries = camera_->data(gainSelector, toInt(FeatureRole::EntrySymbolicsRole)).toStringList();
    const QStringList ofChannel =
        entries.filter(QRegularExpression(QRegularExpression::escape(channel_) + QStringLiteral("$")));
    QStringList offered;
    for (const QString& type : gainTypes) {
        // The order of gainTypes decides, not the camera's: with the entries AnalogAll and
        // DigitalAll, Digital comes first and becomes the default type.
        if (ofChannel.contains(entryOf(type), Qt::CaseSensitive)) {
            offered.append(type);
        }
    }
    return offered;
}

bool GainSelectorUseCase::hasTypes() const
{
    return !types().isEmpty();
}

QString GainSelectorUseCase::selectorValue()
{
    // Without a chosen type the first offered one is taken and written to the camera, so even
    // isSelected() can move the selector.
    if (type_.isEmpty()) {
        const QStringList offered = types();
        if (offered.isEmpty()) {
            return {};
        }
        type_ = offered.first();
        camera_->setData(gainSelector, entryOf(type_), toInt(FeatureRole::ValueRole));
    }
    return entryOf(type_);
}

QString GainSelectorUseCase::currentType() const
{
    return selectorText().remove(channel_);
}

bool GainSelectorUseCase::isSelected()
{
    return selectorText() == selectorValue();
}

bool GainSelectorUseCase::applySelector()
{
    return camera_->setData(gainSelector, selectorValue(), toInt(FeatureRole::ValueRole));
}

void GainSelectorUseCase::setSelector(const QString& selector)
{
    // An empty selector drops the choice, and selectorValue() then takes the first offered type
    // again.
    type_ = selector;
    camera_->setData(gainSelector, selectorValue(), toInt(FeatureRole::ValueRole));
}

QString GainSelectorUseCase::entryOf(const QString& type) const
{
    return type == autoType ? channel_ : type + channel_;
}

QString GainSelectorUseCase::selectorText() const
{
    // Without its blanks, a value shown as Digital Red equals the entry DigitalRed.
    return withoutBlanks(camera_->data(gainSelector, toInt(FeatureRole::ValueRole)).toString());
}

}  // namespace liblumeyard
