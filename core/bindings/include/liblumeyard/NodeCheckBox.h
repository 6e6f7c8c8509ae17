// A check box bound to a boolean feature; every state change not made by a notification is
// written.
#pragma once

#include <QCheckBox>
#include <QVector>

namespace liblumeyard {

class BooleanFeatureUseCase;
class CheckAccessModeUseCase;

class NodeCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit NodeCheckBox(QWidget* parent = nullptr);

    void setUseCase(BooleanFeatureUseCase* useCase);

private slots:
    void onDataChanged(const QString& name, const QVector<int>& roles);
    void onStateChanged(int state);

private:
    BooleanFeatureUseCase* useCase_ = nullptr;
    CheckAccessModeUseCase* access_ = nullptr;
};

}  // namespace liblumeyard
