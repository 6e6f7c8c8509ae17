// How a text widget sees its use case: one role of the feature as text.
#pragma once

#include <QString>

namespace liblumeyard {

class StringFeatureUseCaseInterface {
public:
    virtual ~StringFeatureUseCaseInterface() = default;
    virtual QString text(int role) const = 0;
};

}  // namespace liblumeyard
