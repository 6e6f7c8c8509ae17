// The product's about box: logo, name, version, rights and maker, and a link to the
// toolkit's own about box.
#pragma once

#include <QDialog>

class Ui_AboutDialog;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_labelQt_linkActivated(QString link);

private:
    void applyTexts();

    Ui_AboutDialog* ui_;
};
