/*
 * Presents the gain under one selector entry as a range and as text. Reads go straight to the gain
 * feature, while a write first sets the camera's selector and is given up if that fails. The
 * selector also gates the change signal, which passes only while the camera's selector shows this
 * binding's entry.
 */
#include "liblumeyard/GainFeatureUseCase.h"

#include "liblumeyard/GainSelectorUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"

namespace liblumeyard {

namespace {
const QString gain = QStringLiteral("Gain");
}

GainFeatureUseCase::GainFeatureUseCase(CameraInterface* camera, GainSelectorUseCase* selector, QObject* parent)
    : FeatureChangedUseCase(camera, gain, parent, [this] { return isSelected(); }),
      selector_(selector),
      range_(new RangeFeatureUseCase(camera, gain, this)),
      string_(new StringFeatureUseCase(camera, gain, this))
{
}

QVariant GainFeatureUseCase::minimum() const
{
    return range_->minimum();
}

QVariant GainFeatureUseCase::maximum() const
{
    return range_->maximum();
}

QVariant GainFeatureUseCase::increment() const
{
    return range_->increment();
}

QVariant GainFeatureUseCase::value() const
{
    return range_->value();
}

bool GainFeatureUseCase::setValue(const QVariant& value)
{
    if (!selector_->applySelector()) {
        return false;
    }
    return range_->setValue(value);
}

QString GainFeatureUseCase::text(int role) const
{
    return string_->text(role);
}

bool GainFeatureUseCase::isAvailable() const
{
    return selector_->hasTypes();
}

bool GainFeatureUseCase::isSelected()
{
    // The first gain change applies this binding's selector once. Later ones only compare, so a
    // selector that was moved elsewhere is not pulled back by each change.
    if (!applied_) {
        selector_->applySelector();
        applied_ = true;
    }
    return selector_->isSelected();
}

}  // namespace liblumeyard
