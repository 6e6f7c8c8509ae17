/*
 * Keeps one path item for single-channel data and three for colour channels in a single scene, and
 * reuses them for each drawing by replacing path and pen. The number of items delivered decides
 * which set is visible.
 */
#include "VisualizationView.h"

#include <QGraphicsPathItem>
#include <QGraphicsScene>

VisualizationView::VisualizationView(QWidget* parent) : QGraphicsView(parent)
{
    auto* scene = new QGraphicsScene(this);
    setScene(scene);
    setBackgroundBrush(QBrush(QColor(32, 48, 56), Qt::SolidPattern));
    single_ = scene->addPath(QPainterPath(), QPen(), QBrush());
    for (int i = 0; i < 3; ++i) {
        channels_.append(scene->addPath(QPainterPath(), QPen(), QBrush()));
    }
}

void VisualizationView::setItemCount(int count)
{
    single_->setVisible(count == 1);
    for (QGraphicsPathItem* item : channels_) {
        item->setVisible(count == 3);
    }
}

void VisualizationView::setItem(const VisualizationData::PathItem& item)
{
    single_->setPath(item.path);
    single_->setPen(item.pen);
}

void VisualizationView::setItems(const QList<VisualizationData::PathItem>& items)
{
    setItemCount(items.size());
    if (items.size() == 1) {
        setItem(items.first());
    } else if (items.size() == channels_.size()) {
        // For a count other than one or three, setItemCount has hidden everything, and the items
        // keep their old paths unseen.
        for (int i = 0; i < items.size(); ++i) {
            channels_[i]->setPath(items[i].path);
            channels_[i]->setPen(items[i].pen);
        }
    }
}

// Leaves visibility as it is; the next setItems sets it anew.
void VisualizationView::clear()
{
    single_->setPath(QPainterPath());
    for (QGraphicsPathItem* item : channels_) {
        item->setPath(QPainterPath());
    }
}
