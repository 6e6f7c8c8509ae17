/*
 * Binds a form to the GammaValue feature: one range use case, owned by the box, serves the limit
 * labels, the caption, the slider and the spin box. setCamera does all the wiring, and afterwards
 * only language changes are handled here.
 */
#include "DisplayGammaGroupBox.h"

#include <QEvent>

#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "ui_DisplayGammaGroupBox.h"

using liblumeyard::FeatureRole;
using liblumeyard::toInt;

DisplayGammaGroupBox::DisplayGammaGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_DisplayGammaGroupBox)
{
    ui_->setupUi(this);
}

DisplayGammaGroupBox::~DisplayGammaGroupBox()
{
    delete ui_;
}

void DisplayGammaGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    auto* gamma = new liblumeyard::RangeFeatureUseCase(camera, QStringLiteral("GammaValue"), this);
    ui_->labelGammaValueMin->setUseCase(gamma, toInt(FeatureRole::MinimumRole));
    ui_->labelGammaValueMax->setUseCase(gamma, toInt(FeatureRole::MaximumRole));
    // The caption shows the feature's own name in place of the form's text.
    ui_->labelGammaValue->setUseCase(gamma, toInt(FeatureRole::NameRole));
    ui_->sliderGammaValue->setUseCase(gamma);
    ui_->doubleSpinBoxGammaValue->setUseCase(gamma);
}

void DisplayGammaGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
