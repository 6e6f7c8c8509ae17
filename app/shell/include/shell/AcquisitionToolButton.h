// Starts and stops the selected camera's acquisition; its menu chooses the acquisition mode.
#pragma once
#include <QToolButton>
#include <QVector>

class QAction;

namespace liblumeyard {
class AcquisitionStateUseCase;
class CameraInterface;
}  // namespace liblumeyard

struct AcquisitionModeActions {
    QAction* continuous = nullptr;
    QAction* singleFrame = nullptr;
    QAction* multiFrame = nullptr;
};

class AcquisitionToolButton : public QToolButton {
    Q_OBJECT
public:
    AcquisitionToolButton(const AcquisitionModeActions& actions, liblumeyard::CameraInterface* camera,
                          QWidget* parent = nullptr);

    void onModeActionTriggered(QAction* action);
    bool isModeAvailable(const QString& mode) const;
    void updateModeAction();

private slots:
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onDataChanged(QString name, QVector<int> roles);

private:
    void onClicked(bool checked);
    void showRunningState();
    QString modeOf(const QAction* action) const;
    void onAcquisitionChanged(bool started);

    AcquisitionModeActions actions_;
    liblumeyard::CameraInterface* camera_;
    liblumeyard::AcquisitionStateUseCase* acquisitionState_;
    // The mode chosen while acquiring, written once the stop is reported.
    QString pendingMode_;
};
