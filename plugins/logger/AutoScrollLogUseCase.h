// The auto-scroll flag, kept in the settings across runs.
#pragma once

#include <QObject>

class AutoScrollLogUseCase : public QObject {
    Q_OBJECT
public:
    explicit AutoScrollLogUseCase(QObject* parent);
    ~AutoScrollLogUseCase() override;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    bool enabled_ = false;
};
