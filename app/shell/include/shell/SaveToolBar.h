// The save tool bar is usable only while a camera sub-window is active.
#pragma once
#include <QObject>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

struct SaveToolBarItems {
    QToolBar* toolBar = nullptr;
    QAction* saveImage = nullptr;
    QMdiArea* area = nullptr;
};

class SaveToolBar : public QObject {
    Q_OBJECT
public:
    SaveToolBar(const SaveToolBarItems& items, QObject* parent);

private:
    void onSubWindowActivated(QMdiSubWindow* subWindow);

    SaveToolBarItems items_;
};
