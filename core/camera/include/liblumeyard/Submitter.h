// Writes feature values in the background, one pool task at a time, the newest value per
// feature winning while its selectors stay put; knows the features that need the acquisition
// pipeline's cooperation.
#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace liblumeyard {

class AcquisitionController;
class CameraManagerLink;
class Feature;
class Features;

namespace CommandQueue {
struct Command {
    Feature* feature = nullptr;
    QVariant value;
};
}  // namespace CommandQueue

class Submitter : public QObject {
    Q_OBJECT
public:
    Submitter(Features* owner, AcquisitionController* controller, std::shared_ptr<CameraManagerLink> cameraManager,
              QObject* parent = nullptr);
    ~Submitter() override;

    // GUI thread.
    void enqueue(Feature* feature, const QVariant& value);
    // Whether an edit waits or is being written.
    bool isBusy() const;
    // The feature's value under one entry of its selector, which stays selected: written after
    // the edits made before it, so that it does not change the entry they were made under.
    void enqueueUnder(Feature* selector, const QVariant& entry, Feature* feature, const QVariant& value);
    // A job that writes the node map on its own, such as a settings file: `start` is called on
    // this thread once the edits made before it are written, and returns whether the job runs;
    // the edits made after it wait for endJob(). A deletion calls the jobs still waiting.
    void enqueueJob(std::function<bool()> start);
    void endJob();
    void requestDeletion();
    bool isReadyForDeletion() const { return readyForDeletion_; }

    // The entry name of the display name `text` of a pixel-format feature; empty when none.
    static QString mapPixelFormat(const Feature& feature, const QString& text);

signals:
    void readyForDeletion();

private:
    struct Edit {
        QString name;
        CommandQueue::Command command;
        // A write under one selector entry names the selector and the entry; null for an edit.
        Feature* selector;
        QString selectorName;
        QVariant entry;
        // The names of the nodes that select this one, up the chain; filled by the task.
        QSet<QString> selectors;
    };
    // In the order of arrival.
    using Pending = QList<Edit>;
    void add(const Edit& edit);
    void startJob();
    void startNext();
    bool submit(Pending edits);
    void write(const Edit& edit);
    static Pending merged(const Pending& edits);
    static int nextEdit(const Pending& edits);
    static bool sameTarget(const Edit& a, const Edit& b);
    static bool affects(const Edit& a, const Edit& b);
    static bool ordered(const Edit& a, const Edit& b);
    void write(const CommandQueue::Command& command);
    void startAcquisition();
    void stopAcquisition();
    void writePixelFormat(const CommandQueue::Command& command);
    void resetDevice(const CommandQueue::Command& command);
    void writeLocked(const CommandQueue::Command& command);
    void writeReconnectEnable(const CommandQueue::Command& command);
    bool isRunning() const;
    bool isCameraLost() const;

    Features* owner_;
    AcquisitionController* controller_;
    // Not owning: the manager owns the camera that owns this submitter.
    std::shared_ptr<CameraManagerLink> cameraManager_;
    Pending pending_;
    struct Job {
        // How many of the pending edits were made before the job.
        int after;
        std::function<bool()> start;
    };
    QList<Job> jobs_;
    bool jobRunning_ = false;
    QFutureWatcher<bool> submitWatcher_;
    bool deletionRequested_ = false;
    bool readyForDeletion_ = false;
    QFutureWatcher<void> stopWatcher_;
};

}  // namespace liblumeyard
