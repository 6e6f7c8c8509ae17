// Turns the frames the controller wants to show into toolkit images, with their
// histogram and line data, on a thread of its own; a frame offered while the previous
// one is still being converted is dropped.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QThread>
#include <memory>
#include <string>

#include "kestrel/ipl/Image.h"
#include "kestrel/ipl/ImageMetaType.h"

namespace liblumeyard {

class HistogramDataCollector;
class LineDataCollector;

class ImageProcessingThreadWorker : public QObject {
    Q_OBJECT
public:
    ImageProcessingThreadWorker(std::string logPrefix, HistogramDataCollector* histogram, LineDataCollector* lines);

public slots:
    // A frame delivered incomplete is shown but not measured: histogram and line profiles keep
    // those of the last whole frame.
    void doWork(std::shared_ptr<kestrel::ipl::Image> image, bool complete);

signals:
    void imageReady(QImage image);
    void dataChanged(QJsonObject json);
    // The frame ended without an image, so that the next one is accepted.
    void frameFailed();

private:
    std::string logPrefix_;
    HistogramDataCollector* histogram_;
    LineDataCollector* lines_;
};

class ImageProcessingThread : public QObject {
    Q_OBJECT
public:
    ImageProcessingThread(std::string logPrefix, HistogramDataCollector* histogram, LineDataCollector* lines,
                          QObject* parent = nullptr);
    ~ImageProcessingThread() override;

    // GUI thread.
    void processImage(std::shared_ptr<kestrel::ipl::Image> image, bool complete = true);
    bool isBusy() const { return busy_; }
    void requestQuit();
    bool isFinishedAfterQuit() const { return finishedAfterQuit_; }

signals:
    void doWork(std::shared_ptr<kestrel::ipl::Image> image, bool complete);
    void imageReady(QImage image);
    void dataChanged(QJsonObject json);
    void readyForDeletion();

private:
    void stopHandingOut();

    QThread* thread_;
    ImageProcessingThreadWorker* worker_ = nullptr;  // deleted in its thread once that has finished
    bool busy_ = false;
    bool quitRequested_ = false;
    bool finishedAfterQuit_ = false;
};

}  // namespace liblumeyard
