// A camera ends an automatic function's "Once" by itself and tells nobody: the mode is read
// again until it does, and then the whole tree, a step at a time, as the access of the
// features the mode held read-only changes with it.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>

#include "ReturnRefresh.h"

namespace liblumeyard {

class Features;

class OnceWatch : public QObject {
    Q_OBJECT
public:
    OnceWatch(Features* tree, int intervalMs);

    // Once the tree is built: a mode already running "Once" when the camera was opened.
    void watchRunning();
    // The tree's announcements, on the GUI thread.
    void onDataChanged(const QString& name, const QVector<int>& roles);
    // For good: the tree goes.
    void stop();
    // `done` runs once no step of a refresh reads the tree's features any more.
    void whenIdle(std::function<void()> done) { refresh_.whenIdle(std::move(done)); }

private:
    void watch(const QString& name);
    void readModes();

    Features* tree_;
    QTimer timer_;
    ReturnRefresh refresh_;
    QSet<QString> running_;
    bool stopped_ = false;
};

}  // namespace liblumeyard
