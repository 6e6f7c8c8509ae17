// The main window's close while images or annotations are still being written: the window
// stays and says how many are left, and closes once they are written, or as soon as the user
// gives them up.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "windows/WindowsExport.h"

class QWidget;
class AnnotationStorageUseCase;
class SaveImageUseCase;

class LUMEYARD_WINDOWS_EXPORT SavesOnClose : public QObject {
    Q_OBJECT
public:
    SavesOnClose(QList<SaveImageUseCase*> savers, AnnotationStorageUseCase* annotations, QWidget* window);
    ~SavesOnClose() override;

    // True while the close has to wait; `close` is called once it may go on.
    bool holdsClose(std::function<void()> close);

private:
    bool busy() const;
    QStringList pending() const;
    QString text(int count) const;
    void follow();
    void answer(bool gaveUp);

    QList<SaveImageUseCase*> savers_;
    AnnotationStorageUseCase* annotations_;
    QWidget* window_;
    QTimer timer_;
    std::function<void()> close_;
    bool waiting_ = false;
    bool gaveUp_ = false;
};
