// The base of every use case: one user action or one feature binding, owned by its parent.
#pragma once

#include <QObject>

namespace liblumeyard {

class UseCaseController : public QObject {
    Q_OBJECT
public:
    explicit UseCaseController(QObject* parent = nullptr);
};

}  // namespace liblumeyard
