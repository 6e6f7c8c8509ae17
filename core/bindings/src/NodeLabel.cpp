/*
 * Shows one role of a camera feature as text and renews it on each change signal of its source.
 * bind() stores what the overloads share, and two of them then set a pointer that decides where
 * the text comes from. A selector use case supplies limits only, a string use case supplies its
 * own text, and otherwise the camera's value is converted directly.
 */
#include "liblumeyard/NodeLabel.h"

#include <QLocale>

#include "FeatureValues.h"
#include "NodeBinding.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/GainFeatureUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"

namespace liblumeyard {

namespace {

bool isLimitRole(int role)
{
    return role == toInt(FeatureRole::MinimumRole) || role == toInt(FeatureRole::MaximumRole);
}

QString twoDecimals(double value)
{
    // The system's number format applies: 1234.5 appears as 1,234.50 in US English and as 1.234,50
    // in German.
    return QLocale::system().toString(value, 'f', 2);
}

}  // namespace

// Names and values come from the camera: in the automatic format, markup in them would be
// rendered, and the images it names loaded.
NodeLabel::NodeLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void NodeLabel::setUseCase(FeatureChangedUseCase* useCase, int role)
{
    bind(useCase, role, accessRuleFor(this, useCase));
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeLabel::onDataChanged);
}

void NodeLabel::setUseCase(StringFeatureUseCase* useCase, int role)
{
    bind(useCase, role, accessRuleFor(this, useCase));
    stringUseCase_ = useCase;
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeLabel::onDataChanged);
}

void NodeLabel::setUseCase(SelectorFeatureUseCase* useCase, int role)
{
    bind(useCase, role, accessRuleFor(this, useCase));
    selectorUseCase_ = useCase;
    connect(useCase, &SelectorFeatureUseCase::dataChanged, this, &NodeLabel::onDataChanged);
}

void NodeLabel::setUseCase(GainFeatureUseCase* useCase, int role)
{
    bind(useCase, role, accessRuleFor(this, useCase, [useCase] { return useCase->isAvailable(); }));
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeLabel::onDataChanged);
}

void NodeLabel::bind(FeatureChangedUseCase* useCase, int role, CheckAccessModeUseCase* access)
{
    // Runs before source_ and access_ are overwritten, as it needs the old source to disconnect
    // and the old rule to delete.
    releaseBinding(this, source_, access_);
    access_ = access;
    source_ = useCase;
    // Cleared on each binding, so that a label moved from a selector to a plain feature stops
    // reading the selector. The overloads must therefore set their pointer after bind().
    stringUseCase_ = nullptr;
    selectorUseCase_ = nullptr;
    camera_ = useCase->camera();
    role_ = role;
}

void NodeLabel::onDataChanged(const QString& name, const QVector<int>&)
{
    // The name is that of the feature that changed, so with several watched names the label shows
    // the latest one to change.
    setText(selectorUseCase_ != nullptr ? selectorText() : featureText(name));
}

QString NodeLabel::selectorText() const
{
    if (role_ == toInt(FeatureRole::MinimumRole)) {
        return twoDecimals(selectorUseCase_->minimum().toDouble());
    }
    if (role_ == toInt(FeatureRole::MaximumRole)) {
        return twoDecimals(selectorUseCase_->maximum().toDouble());
    }
    // Other roles have no text for a selector, and the label goes blank.
    return {};
}

QString NodeLabel::featureText(const QString& name) const
{
    const QVariant value = camera_->data(name, role_);
    // Only the limits of Float nodes are rounded; an integer limit keeps its own text. This test
    // comes before the string use case, so a Float limit is formatted here even when one is bound.
    if (isLimitRole(role_) && intOf(camera_->data(name, toInt(FeatureRole::TypeRole))) ==
                                  static_cast<int>(kestrel::core::nodes::NodeType::Float)) {
        return twoDecimals(value.toDouble());
    }
    return stringUseCase_ != nullptr ? stringUseCase_->text(role_) : value.toString();
}

}  // namespace liblumeyard
