// The HTML description of one camera feature shown in the property dock's description pane.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace liblumeyard {
class Feature;
}

// Reads one FeatureRole of a feature.
using FeatureRoleReader = std::function<QVariant(int featureRole)>;

QString featureToolTip(const liblumeyard::Feature& feature);
QString featureToolTip(const FeatureRoleReader& read);

namespace featuretooltip {
// Fixed-point with `precision` decimals, trailing zeros and a bare point dropped.
QString floatText(double value, int precision);
}  // namespace featuretooltip
