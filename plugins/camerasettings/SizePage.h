// The region of interest, binning, decimation and mirroring.
#pragma once

#include "Page.h"

class Ui_SizePage;

class SizePage : public Page {
    Q_OBJECT
public:
    explicit SizePage(QWidget* parent = nullptr);
    ~SizePage() override;
    void setCamera(liblumeyard::CameraInterface* camera) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SizePage* ui_;
};
