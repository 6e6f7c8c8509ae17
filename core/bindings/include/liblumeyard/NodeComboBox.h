// A combo box over an enumeration's entries; the user's choice is written.
#pragma once

#include <QComboBox>

namespace liblumeyard {

class CheckAccessModeUseCase;
class EnumerationFeatureUseCase;

class NodeComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NodeComboBox(QWidget* parent = nullptr);

    void setUseCase(EnumerationFeatureUseCase* useCase);

private slots:
    void onActivated(const QString& text);
    void showCurrentEntry();

private:
    EnumerationFeatureUseCase* useCase_ = nullptr;
    CheckAccessModeUseCase* access_ = nullptr;
};

}  // namespace liblumeyard
