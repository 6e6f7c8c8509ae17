// Acquisition mode and triggers.
#pragma once

#include "Page.h"

class Ui_TriggerPage;

class TriggerPage : public Page {
    Q_OBJECT
public:
    explicit TriggerPage(QWidget* parent = nullptr);
    ~TriggerPage() override;
    void setCamera(liblumeyard::CameraInterface* camera) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Created in the constructor and deleted in the destructor; the forward declaration keeps the
    // generated header out of this one.
    Ui_TriggerPage* ui_;
};
