/*
 * Wires a form for the camera's BlackLevel feature. setCamera creates use cases owned by the box
 * and hands them to the form's widgets, so no value is read or written in this class itself. The
 * two limit labels share one text use case and differ only in the role they show.
 */
#include "BlackLevelGroupBox.h"

#include <QEvent>

#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"
#include "ui_BlackLevelGroupBox.h"

using liblumeyard::FeatureRole;
using liblumeyard::toInt;

BlackLevelGroupBox::BlackLevelGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_BlackLevelGroupBox)
{
    ui_->setupUi(this);
}

BlackLevelGroupBox::~BlackLevelGroupBox()
{
    delete ui_;
}

void BlackLevelGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    const QString blackLevel = QStringLiteral("BlackLevel");
    ui_->comboBoxBlackLevelSelector->setUseCase(
        new liblumeyard::EnumerationFeatureUseCase(camera, QStringLiteral("BlackLevelSelector"), this));
    auto* limits = new liblumeyard::StringFeatureUseCase(camera, blackLevel, this);
    ui_->labelBlackLevelMin->setUseCase(limits, toInt(FeatureRole::MinimumRole));
    ui_->labelBlackLevelMax->setUseCase(limits, toInt(FeatureRole::MaximumRole));
    // Slider and spin box take the same range use case, so both are bound to one feature through
    // one object.
    auto* range = new liblumeyard::RangeFeatureUseCase(camera, blackLevel, this);
    ui_->sliderBlackLevel->setUseCase(range);
    ui_->doubleSpinBoxBlackLevel->setUseCase(range);
}

void BlackLevelGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
