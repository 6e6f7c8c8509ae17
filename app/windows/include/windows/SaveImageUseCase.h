// Saves one camera image to a file whose suffix chooses the format, on the global thread pool,
// one batch at a time; mode 0 the display image, mode 1 the scene with its annotations.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QQueue>
#include <QStringList>

#include "liblumeyard/UseCaseController.h"
#include "windows/WindowsExport.h"

class QWidget;
class SaveImageSequenceUseCase;

class LUMEYARD_WINDOWS_EXPORT SaveImageUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    struct SaveTask {
        QString fileName;
        QImage image;
    };

    SaveImageUseCase(int mode, QWidget* parent);
    ~SaveImageUseCase() override;

    void setSaveImageSequenceUseCase(SaveImageSequenceUseCase* provider);
    void saveImage(const QImage& image);
    QString askFileName();
    // Waits for the running batch; for callers that must know the files are written.
    void waitForBatch();

private:
    QString caption() const;
    void startSaving();
    void onBatchFinished();

    QWidget* dialogParent_;
    SaveImageSequenceUseCase* provider_ = nullptr;
    int mode_;
    QQueue<SaveTask> queue_;
    // A batch's result is its failures, for the user.
    QFutureWatcher<QStringList> watcher_;
};
