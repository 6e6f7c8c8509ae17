// The non-modal camera settings dialog: a list of five pages beside the page shown.
#pragma once

#include <QDialog>

class QTimer;
class Ui_CameraSettingsDialog;
class SpeedBrightnessPage;
class SizePage;
class ColorPage;
class DisplayPage;
class TriggerPage;

namespace liblumeyard {
class CameraInterface;
}

class CameraSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CameraSettingsDialog(QWidget* parent = nullptr);
    ~CameraSettingsDialog() override;

    void setCamera(liblumeyard::CameraInterface* camera);
    void setCurrentRow(int row);

    // While an automatic gain or white balance runs, the gain values under the selector are
    // re-read once a second so the pages follow them.
    void startAutoFeaturePolling(const QString& featureName);
    void stopAutoFeaturePolling();
    bool isPolling() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onPageChanged();
    void poll(const QString& featureName);

    Ui_CameraSettingsDialog* ui_ = nullptr;
    SpeedBrightnessPage* speedBrightness_;
    SizePage* size_;
    ColorPage* color_;
    DisplayPage* display_;
    TriggerPage* trigger_;
    liblumeyard::CameraInterface* camera_ = nullptr;
    QTimer* timer_;
};
