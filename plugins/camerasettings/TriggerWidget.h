// Acquisition mode, frame count and the selected trigger with its software trigger.
#pragma once

#include <QWidget>

class Ui_TriggerWidget;

namespace liblumeyard {
class CameraInterface;
}

class TriggerWidget : public QWidget {
    Q_OBJECT
public:
    explicit TriggerWidget(QWidget* parent = nullptr);
    ~TriggerWidget() override;

    // Binds once; later camera changes arrive through the proxy's signals.
    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_TriggerWidget* ui_;
};
