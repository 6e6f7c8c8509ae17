#include "liblumeyard/Submitter.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include "CameraLog.h"
#include "NodeHelpers.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/Features.h"

namespace liblumeyard {

namespace {

// The nodes that select the feature's node, and those that select them; a cycle ends the walk.
QSet<QString> selectorsOf(const Feature& feature)
{
    QSet<QString> names;
    if (!feature.node()) {
        return names;
    }
    try {
        auto open = feature.node()->SelectingNodes();
        while (!open.empty()) {
            const auto node = open.back();
            open.pop_back();
            if (!node) {
                continue;
            }
            const QString name = QString::fromStdString(node->Name());
            if (!names.contains(name)) {
                names.insert(name);
                const auto next = node->SelectingNodes();
                open.insert(open.end(), next.begin(), next.end());
            }
        }
    } catch (const std::exception&) {
    }
    return names;
}

QString nameOf(const Feature& feature)
{
    return feature.data(role(FeatureRole::NameRole)).toString();
}

}  // namespace

void Feature::submitValue(const QVariant& value)
{
    if (submitter_ != nullptr) {
        submitter_->enqueue(this, value);
    }
}

Submitter::Submitter(Features* owner, AcquisitionController* controller,
                     std::shared_ptr<CameraManagerLink> cameraManager, QObject* parent)
    : QObject(parent), owner_(owner), controller_(controller), cameraManager_(std::move(cameraManager))
{
    connect(&submitWatcher_, &QFutureWatcher<bool>::finished, this, &Submitter::startNext);
    connect(&stopWatcher_, &QFutureWatcher<void>::finished, this, [this] {
        readyForDeletion_ = true;
        emit readyForDeletion();
    });
    submitWatcher_.setFuture(QtConcurrent::run([] { return false; }));
}

Submitter::~Submitter()
{
    // A camera removed at once: its waiting jobs run against the device they hold.
    while (!jobs_.isEmpty()) {
        jobs_.takeFirst().start();
    }
    submitWatcher_.waitForFinished();
    stopWatcher_.waitForFinished();
}

void Submitter::enqueue(Feature* feature, const QVariant& value)
{
    if (feature != nullptr) {
        add(Edit{nameOf(*feature), CommandQueue::Command{feature, value}, nullptr, {}, {}, {}});
    }
}

bool Submitter::isBusy() const
{
    return !deletionRequested_ &&
           (!pending_.isEmpty() || !submitWatcher_.isFinished() || jobRunning_ || !jobs_.isEmpty());
}

void Submitter::enqueueUnder(Feature* selector, const QVariant& entry, Feature* feature, const QVariant& value)
{
    if (selector != nullptr && feature != nullptr) {
        add(Edit{nameOf(*feature), CommandQueue::Command{feature, value}, selector, nameOf(*selector), entry, {}});
    }
}

void Submitter::add(const Edit& edit)
{
    if (deletionRequested_) {
        return;
    }
    // A slider's drag: nothing in between, so the newest value alone stays.
    const bool jobBetween = !jobs_.isEmpty() && jobs_.last().after == pending_.size();
    if (!pending_.isEmpty() && !jobBetween && sameTarget(pending_.last(), edit)) {
        pending_.last().command.value = edit.command.value;
    } else {
        pending_.append(edit);
    }
    startNext();
}

void Submitter::enqueueJob(std::function<bool()> start)
{
    if (!start) {
        return;
    }
    if (deletionRequested_) {
        start();
        return;
    }
    jobs_.append(Job{pending_.size(), std::move(start)});
    startNext();
}

void Submitter::endJob()
{
    if (jobRunning_) {
        jobRunning_ = false;
        startNext();
    }
}

void Submitter::startJob()
{
    const Job job = jobs_.takeFirst();
    jobRunning_ = job.start();
}

// The edits up to the next job are written together; the job starts once they are.
void Submitter::startNext()
{
    while (!jobRunning_ && submitWatcher_.isFinished() && !jobs_.isEmpty() && jobs_.first().after == 0) {
        startJob();
    }
    if (jobRunning_ || pending_.isEmpty() || !submitWatcher_.isFinished()) {
        return;
    }
    const int count = jobs_.isEmpty() ? pending_.size() : jobs_.first().after;
    Pending edits = pending_.mid(0, count);
    pending_.erase(pending_.begin(), pending_.begin() + count);
    for (Job& job : jobs_) {
        job.after -= count;
    }
    submitWatcher_.setFuture(QtConcurrent::run([this, edits] { return submit(edits); }));
}

bool Submitter::sameTarget(const Edit& a, const Edit& b)
{
    return a.name == b.name && a.selectorName == b.selectorName && a.entry == b.entry;
}

// Whether a node that `a` writes is one that `b` writes or is selected by.
bool Submitter::affects(const Edit& a, const Edit& b)
{
    const auto reaches = [&b](const QString& name) {
        return name == b.name || name == b.selectorName || b.selectors.contains(name);
    };
    return reaches(a.name) || (!a.selectorName.isEmpty() && reaches(a.selectorName));
}

// Two edits keep the order in which the user made them when they write one node or one
// writes a selector of the other: a value is written under the selector entry of its time.
bool Submitter::ordered(const Edit& a, const Edit& b)
{
    return affects(a, b) || affects(b, a);
}

// The newest value of a feature replaces its older one only when no edit in between has to
// stay on its side of it.
Submitter::Pending Submitter::merged(const Pending& edits)
{
    Pending kept;
    for (const Edit& edit : edits) {
        int same = kept.size() - 1;
        while (same >= 0 && !sameTarget(kept.at(same), edit)) {
            --same;
        }
        bool between = false;
        for (int i = same + 1; same >= 0 && i < kept.size() && !between; ++i) {
            between = ordered(kept.at(i), edit);
        }
        if (same >= 0 && !between) {
            kept[same].command.value = edit.command.value;
        } else {
            kept.append(edit);
        }
    }
    return kept;
}

// Ascending name order among the edits that no earlier one has to precede.
int Submitter::nextEdit(const Pending& edits)
{
    int next = -1;
    for (int i = 0; i < edits.size(); ++i) {
        bool free = true;
        for (int earlier = 0; earlier < i && free; ++earlier) {
            free = !ordered(edits.at(earlier), edits.at(i));
        }
        if (free && (next < 0 || edits.at(i).name < edits.at(next).name)) {
            next = i;
        }
    }
    return next;
}

bool Submitter::submit(Pending edits)
{
    if (edits.isEmpty()) {
        return false;
    }
    QHash<QString, QSet<QString>> selectors;
    for (Edit& edit : edits) {
        if (!selectors.contains(edit.name)) {
            selectors.insert(edit.name, selectorsOf(*edit.command.feature));
        }
        edit.selectors = selectors.value(edit.name);
    }
    edits = merged(edits);
    while (!edits.isEmpty()) {
        const Edit edit = edits.takeAt(nextEdit(edits));
        const CommandQueue::Command& command = edit.command;
        // A command that fails, even in a forced stop, must not drop the ones after it.
        try {
            write(edit);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("-> [%1] Couldn't set value '%2': %3")
                        .arg(command.feature->data(role(FeatureRole::NameRole)).toString(), command.value.toString(),
                             QString::fromUtf8(e.what())),
                    owner_->prefix(), crumbix::log::Level::Warning);
            command.feature->announceUnchanged();
        }
    }
    return true;
}

void Submitter::write(const Edit& edit)
{
    if (edit.selector != nullptr) {
        edit.command.feature->setSelectorData(edit.selector, edit.entry, edit.command.value);
    } else {
        write(edit.command);
    }
}

void Submitter::write(const CommandQueue::Command& command)
{
    Feature& feature = *command.feature;
    const QString name = feature.data(role(FeatureRole::NameRole)).toString();
    if (name == QLatin1String("AcquisitionStart")) {
        startAcquisition();
    } else if (name == QLatin1String("AcquisitionStop")) {
        if (controller_ != nullptr) {
            controller_->stopAcquisition();
        }
    } else if (name == QLatin1String("AcquisitionAbort")) {
        feature.setValue(command.value);
        if (controller_ != nullptr) {
            controller_->stopAcquisition();
        }
    } else if (name == QLatin1String("PixelFormat")) {
        writePixelFormat(command);
    } else if (name == QLatin1String("DeviceReset")) {
        resetDevice(command);
    } else if (name == QLatin1String("customReconnectEnable") && feature.isWritable()) {
        writeReconnectEnable(command);
    } else if (feature.isWritable()) {
        feature.setValue(command.value);
    } else if (isCameraLost() || (!isRunning() && feature.isCachedWritable())) {
        // Refused now: a lost camera reads as locked. The write is tried so that its failure is
        // reported with its reason and the editors fall back; no acquisition is stopped for a
        // write the camera cannot receive.
        feature.setValue(command.value);
    } else if (isRunning()) {
        writeLocked(command);
    } else {
        feature.notifyAll(false);
    }
}

bool Submitter::isRunning() const
{
    return controller_ != nullptr && controller_->isAcquisitionRunning();
}

bool Submitter::isCameraLost() const
{
    return controller_ != nullptr && controller_->isCameraLost();
}

void Submitter::startAcquisition()
{
    if (controller_ != nullptr) {
        controller_->startAcquisition();
    }
}

void Submitter::stopAcquisition()
{
    if (controller_ != nullptr) {
        controller_->stopAcquisition();
        controller_->forceStopAcquisition();
    }
}

void Submitter::writePixelFormat(const CommandQueue::Command& command)
{
    const QString entry = mapPixelFormat(*command.feature, command.value.toString());
    if (entry.isEmpty() || controller_ == nullptr) {
        return;
    }
    if (isCameraLost()) {
        // Tried on the node, so that the lost camera's refusal is reported; nothing is stopped.
        command.feature->setValue(command.value);
    } else if (isRunning()) {
        stopAcquisition();
        controller_->setInputPixelFormat(entry);
        controller_->restartAcquisition();
    } else {
        controller_->setInputPixelFormat(entry);
    }
}

void Submitter::resetDevice(const CommandQueue::Command& command)
{
    const auto device = controller_ != nullptr ? controller_->device() : nullptr;
    const QString key = device ? QString::fromStdString(device->key()) : QString();
    stopAcquisition();
    command.feature->setValue(command.value);
    if (key.isEmpty() || !cameraManager_) {
        return;
    }
    // The manager lives on the GUI thread: the removal is handed to it there.
    cameraManager_->with([&key](CameraManager& manager) {
        CameraManager* target = &manager;
        QMetaObject::invokeMethod(
            target, [target, key] { target->requestAsyncRemoval(key); }, Qt::QueuedConnection);
    });
}

// The reconnect handler hears of the node's change later, on the node map's own thread,
// while the written value shows at once: it listens before the write, so that a link lost
// right after the user sees reconnecting enabled is not missed.
void Submitter::writeReconnectEnable(const CommandQueue::Command& command)
{
    const auto engine = controller_ != nullptr ? controller_->acquisitionEngine() : nullptr;
    if (engine && command.value.toBool()) {
        engine->GetReconnectHandler().ListenAhead();
    }
    command.feature->setValue(command.value);
    if (engine) {
        engine->GetReconnectHandler().FollowReconnectEnable();
    }
}

void Submitter::writeLocked(const CommandQueue::Command& command)
{
    stopAcquisition();
    command.feature->setValue(command.value);
    if (Feature* pixelFormat = owner_->feature(QStringLiteral("PixelFormat"))) {
        pixelFormat->reload(false);
        // A camera that did not answer the read leaves no value, which the controller writes not.
        controller_->setInputPixelFormat(pixelFormat->data(role(FeatureRole::ValueRole)).toString());
    }
    controller_->restartAcquisition();
}

void Submitter::requestDeletion()
{
    deletionRequested_ = true;
    pending_.clear();
    jobRunning_ = false;
    // Each waiting job learns of the camera's going on its own.
    while (!jobs_.isEmpty()) {
        jobs_.takeFirst().start();
    }
    QFuture<bool> running = submitWatcher_.future();
    stopWatcher_.setFuture(QtConcurrent::run([running]() mutable { running.waitForFinished(); }));
}

QString Submitter::mapPixelFormat(const Feature& feature, const QString& text)
{
    const QStringList displayNames = feature.data(role(FeatureRole::EntryDisplayNamesRole)).toStringList();
    const QStringList symbolics = feature.data(role(FeatureRole::EntrySymbolicsRole)).toStringList();
    const int index = displayNames.indexOf(text);
    if (index >= 0 && index < symbolics.size()) {
        return symbolics.at(index);
    }
    // The property tree's editor sends the entry's symbolic value.
    return symbolics.contains(text) ? text : QString();
}

}  // namespace liblumeyard
