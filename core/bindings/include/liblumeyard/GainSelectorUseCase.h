// "GainSelector" for one colour channel: which gain types ("Auto", "Digital", "Analog") the
// camera offers for it and which of them is chosen.
#pragma once

#include "liblumeyard/FeatureChangedUseCase.h"

namespace liblumeyard {

class GainSelectorUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    // channelIndex 0 .. 3: "All", "Red", "Green", "Blue"; any other index offers no types.
    GainSelectorUseCase(CameraInterface* camera, int channelIndex, QObject* parent);

    QStringList types() const;
    bool hasTypes() const;
    // The selector entry of the chosen type; the first offered type is chosen, and written to
    // the selector, when none is chosen yet.
    QString selectorValue();
    QString currentType() const;
    bool isSelected();
    bool applySelector();

public slots:
    void setSelector(const QString& selector);

private:
    QString entryOf(const QString& type) const;
    QString selectorText() const;

    CameraInterface* camera_;
    QString channel_;
    QString type_;
};

}  // namespace liblumeyard
