// Shows one channel's path, or three channels' paths, on a dark background.
#pragma once

#include <QGraphicsView>
#include <QList>

#include "VisualizationData.h"

class QGraphicsPathItem;

class VisualizationView : public QGraphicsView {
    Q_OBJECT
public:
    explicit VisualizationView(QWidget* parent = nullptr);

    // One item shows the single path, three the channel paths; any other count shows nothing.
    void setItemCount(int count);
    void setItem(const VisualizationData::PathItem& item);
    void setItems(const QList<VisualizationData::PathItem>& items);
    void clear();

    QGraphicsPathItem* singleItem() const { return single_; }
    const QList<QGraphicsPathItem*>& channelItems() const { return channels_; }

private:
    QGraphicsPathItem* single_;
    QList<QGraphicsPathItem*> channels_;
};
