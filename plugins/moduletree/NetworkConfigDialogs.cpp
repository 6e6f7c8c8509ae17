/*
 * Shows the network configuration's messages in a modal box, so the caller continues only after it
 * is closed.
 */
#include "NetworkConfigDialogs.h"

#include <QMessageBox>

NetworkConfigDialogs::~NetworkConfigDialogs() = default;

void NetworkConfigDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
