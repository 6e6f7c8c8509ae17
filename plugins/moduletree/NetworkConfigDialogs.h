// The modal boxes of the network configuration; tests replace them.
#pragma once

#include <QString>

class QWidget;

class NetworkConfigDialogs {
public:
    virtual ~NetworkConfigDialogs();

    // An information box with an OK button; the text is shown as plain text, never as markup.
    virtual void information(QWidget* parent, const QString& title, const QString& text);
};
