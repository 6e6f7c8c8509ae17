#include "liblumeyard/ImageProcessingThread.h"

#include "crumbix/CustomException.h"
#include "crumbix/log/Journal.h"
#include "img/gui/QImageConversion.h"
#include "kestrel/ipl/Exception.h"
#include "liblumeyard/HistogramDataCollector.h"
#include "liblumeyard/LineDataCollector.h"

namespace liblumeyard {

ImageProcessingThreadWorker::ImageProcessingThreadWorker(std::string logPrefix, HistogramDataCollector* histogram,
                                                         LineDataCollector* lines)
    : logPrefix_(std::move(logPrefix)), histogram_(histogram), lines_(lines)
{
}

void ImageProcessingThreadWorker::doWork(std::shared_ptr<kestrel::ipl::Image> image, bool complete)
{
    bool imageSent = false;
    try {
        // The frame is done with: the toolkit image reads its pixels without a copy.
        emit imageReady(img::gui::ShareAsQImage(image));
        imageSent = true;
        if (!complete) {
            return;
        }
        QJsonObject message;
        histogram_->process(image, message);
        lines_->process(image, message);
        emit dataChanged(message);
    } catch (const std::exception& e) {
        // The conversion's own failures are the expected ones; nothing may cross the slot.
        crumbix::log::Journal::Instance().Log(QStringLiteral("An error occured: %1").arg(e.what()).toStdString(),
                                              logPrefix_, "", "", crumbix::log::Level::Error, 0);
        if (!imageSent) {
            emit frameFailed();
        }
    }
}

ImageProcessingThread::ImageProcessingThread(std::string logPrefix, HistogramDataCollector* histogram,
                                             LineDataCollector* lines, QObject* parent)
    : QObject(parent), thread_(new QThread(this))
{
    qRegisterMetaType<std::shared_ptr<kestrel::ipl::Image>>("std::shared_ptr<kestrel::ipl::Image>");
    auto* worker = new ImageProcessingThreadWorker(std::move(logPrefix), histogram, lines);
    worker_ = worker;
    worker->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &ImageProcessingThread::doWork, worker, &ImageProcessingThreadWorker::doWork);
    connect(worker, &ImageProcessingThreadWorker::dataChanged, this, &ImageProcessingThread::dataChanged);
    connect(worker, &ImageProcessingThreadWorker::imageReady, this, [this](QImage image) {
        busy_ = false;
        emit imageReady(image);
    });
    connect(worker, &ImageProcessingThreadWorker::frameFailed, this, [this] { busy_ = false; });
    thread_->start(QThread::InheritPriority);
    connect(thread_, &QThread::finished, this, [this] {
        if (quitRequested_) {
            finishedAfterQuit_ = true;
            emit readyForDeletion();
        }
    });
}

ImageProcessingThread::~ImageProcessingThread()
{
    stopHandingOut();
    thread_->quit();
    thread_->wait();
}

// No frame goes to the worker once its thread is asked to end: the worker is deleted in that
// thread, and the hand-over's connection is cut here, on the sender's thread, beforehand.
void ImageProcessingThread::stopHandingOut()
{
    disconnect(this, &ImageProcessingThread::doWork, nullptr, nullptr);
}

void ImageProcessingThread::processImage(std::shared_ptr<kestrel::ipl::Image> image, bool complete)
{
    if (busy_) {
        return;
    }
    busy_ = true;
    emit doWork(std::move(image), complete);
}

void ImageProcessingThread::requestQuit()
{
    if (quitRequested_) {
        return;
    }
    quitRequested_ = true;
    stopHandingOut();
    // Queued behind a frame already handed over: the worker answers it before its thread ends,
    // where a quit from here could end the loop before the frame's turn. The worker lives until
    // its thread has finished, which only this call or the destructor brings about.
    QThread* thread = thread_;
    QMetaObject::invokeMethod(worker_, [thread] { thread->quit(); }, Qt::QueuedConnection);
}

}  // namespace liblumeyard
