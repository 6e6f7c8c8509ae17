// A push button that executes a command feature when it is pressed.
#pragma once

#include <QPushButton>

namespace liblumeyard {

class CheckAccessModeUseCase;
class CommandFeatureUseCase;

class NodePushButton : public QPushButton {
    Q_OBJECT
public:
    explicit NodePushButton(QWidget* parent = nullptr);

    void setUseCase(CommandFeatureUseCase* useCase);

private slots:
    void onPushButtonPressed();

private:
    CommandFeatureUseCase* useCase_ = nullptr;
    CheckAccessModeUseCase* access_ = nullptr;
};

}  // namespace liblumeyard
