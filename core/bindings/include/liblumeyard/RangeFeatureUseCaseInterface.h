// How a numeric node widget sees its use case, whatever scale the use case applies.
#pragma once

#include <QVariant>

namespace liblumeyard {

class RangeFeatureUseCaseInterface {
public:
    virtual ~RangeFeatureUseCaseInterface() = default;
    virtual QVariant minimum() const = 0;
    virtual QVariant maximum() const = 0;
    virtual QVariant increment() const = 0;
    virtual QVariant value() const = 0;
    virtual bool setValue(const QVariant& value) = 0;
};

}  // namespace liblumeyard
