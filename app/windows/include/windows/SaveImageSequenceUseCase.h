// Automatic names for saved images: a base name, a type and appendices (counter, date, time)
// in the order the user added them, kept in the settings group "SaveImageSequenceUseCase".
#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "liblumeyard/UseCaseController.h"
#include "windows/WindowsExport.h"

class QCheckBox;
class QDateTime;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

enum class FileNameAppendix : int { Time = 0, Date = 1, Counter = 2 };

class LUMEYARD_WINDOWS_EXPORT SaveImageSequenceUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    explicit SaveImageSequenceUseCase(QWidget* parent);
    ~SaveImageSequenceUseCase() override;

    bool isActive() const { return active_; }
    // The next automatic name; advances the counter. A name that is taken (on the disk, or one
    // that `taken` holds: a save still on its way) is skipped and journalled: the counter moves
    // on, and a name without the counter gets a suffix that sorts behind it. Empty when no free
    // name is found.
    QString nextFileName(const std::function<bool(const QString&)>& taken = nullptr);
    // The suffix the last name given out carries, 0 for none, and the name it was put on.
    int lastSuffix() const { return lastSuffix_; }
    QString lastUnsuffixed() const { return lastUnsuffixed_; }
    // The names handed out last, while the counter went from `from` to `to`, were never written:
    // the counter goes back to `from`, unless it has moved since.
    void giveBack(int from, int to);
    void showSettingsDialog();

    QString baseName() const { return baseName_; }
    QString fileType() const { return fileType_; }
    int counter() const { return counter_; }
    QList<int> appendices() const { return appendices_; }
    QDialog* dialog() const { return dialog_; }
    QString preview() const;
    QString fileNameField() const;
    QPushButton* counterButton() const { return counterButton_; }
    QPushButton* timeButton() const { return timeButton_; }
    QPushButton* dateButton() const { return dateButton_; }

public slots:
    void setActive(bool active);
    void onAccepted();
    void onRejected();
    void resetCounter();
    void toggleCounter();
    void toggleTime();
    void toggleDate();
    void selectFileName();
    void updateFileName();
    void loadSettings();
    void saveSettings();

private:
    void setupDialog(QWidget* parent);
    void toggle(QPushButton* button, FileNameAppendix appendix, const QString& what);
    void composeFileName(const QDateTime& now);
    void showFileName();
    void advanceCounter();
    QString freeName(const std::function<bool(const QString&)>& taken);
    QString skipTaken(QString name, const std::function<bool(const QString&)>& taken,
                      const std::function<bool()>& compose);

    bool active_ = false;
    QString composedName_;
    QList<int> appendices_;
    int counter_ = 0;
    int lastSuffix_ = 0;
    QString lastUnsuffixed_;
    QString baseName_;
    QString fileType_;
    QDialog* dialog_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QLineEdit* fileNameField_ = nullptr;
    QLineEdit* previewField_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* counterButton_ = nullptr;
    QPushButton* timeButton_ = nullptr;
    QPushButton* dateButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
};
