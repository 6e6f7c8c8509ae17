// The pixel format into which the selected camera's images are converted for display.
#pragma once

#include <QGroupBox>
#include <QMetaObject>
#include <vector>

namespace liblumeyard {
// Declared by name only: the class below handles it through pointers, so the header needs no
// include for it.
class CameraInterface;
}

class OutputPixelFormatUseCase;
class Ui_DisplayPixelFormatGroupBox;

class DisplayPixelFormatGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayPixelFormatGroupBox(QWidget* parent = nullptr);
    ~DisplayPixelFormatGroupBox() override;

    void setCamera(liblumeyard::CameraInterface* camera);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged();
    void onOutputPixelFormatsChanged(const QStringList& newFormats);
    void onOutputPixelFormatChanged(const QString& newFormat);
    void onOutputBayerPixelFormatAfterTransformationsChanged(const QString& newFormat);
    // The name follows Qt's on_object_signal pattern, by which connectSlotsByName finds a slot.
    // The widget's object name and this name have to change together, since a mismatch shows up
    // only at run time.
    void on_comboBoxOutputPixelFormats_currentTextChanged(const QString& text);

private:
    void selectFormat(const QString& format);

    Ui_DisplayPixelFormatGroupBox* ui_;
    OutputPixelFormatUseCase* useCase_ = nullptr;
    liblumeyard::CameraInterface* camera_ = nullptr;
    // Handles with which single connections can be cut later. Destroying a handle does not
    // disconnect it, so emptying the vector alone would leave the connections in place.
    std::vector<QMetaObject::Connection> connections_;
};
