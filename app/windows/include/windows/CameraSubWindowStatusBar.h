// Counters, frame rates and image format of one camera, below its image.
#pragma once

#include <QJsonObject>
#include <QStatusBar>
#include <QVector>
#include <cstdint>

#include "windows/WindowsExport.h"

class QLabel;

namespace liblumeyard {
class CameraInterface;
}

class LUMEYARD_WINDOWS_EXPORT CameraSubWindowStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CameraSubWindowStatusBar(QWidget* parent = nullptr);
    void setCamera(liblumeyard::CameraInterface* camera);
    void clearStatistics();

    QString framesText() const;
    QString underrunText() const;
    QString incompleteText() const;
    QString fpsText() const;
    QString widthText() const;
    QString heightText() const;
    QString pixelFormatText() const;

signals:
    void dataChanged(QJsonObject json);

public slots:
    void onStatisticsChanged(QJsonObject json);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onDataChanged(QString name, QVector<int> roles);

private:
    void showCounts(std::uint64_t frames, std::uint64_t underrunFrames, std::uint64_t incomplete);
    void showRates(double acquired, double delivered);
    void showSize(std::uint64_t width, std::uint64_t height);
    void showPixelFormat(const QString& name);
    void fitBoxes();

    liblumeyard::CameraInterface* camera_ = nullptr;
    QLabel* stateLabel_;
    QLabel* frames_;
    QLabel* underrun_;
    QLabel* incomplete_;
    QLabel* fps_;
    QLabel* width_;
    QLabel* height_;
    QLabel* pixelFormat_;
    // In the order they are left out from the end when the bar is too narrow for them all.
    QVector<QLabel*> boxes_;
    // The stream's own underrun count at the last clearing, and the last count received.
    std::uint64_t underrunOffset_ = 0;
    std::uint64_t lastUnderrunFrames_ = 0;
};
