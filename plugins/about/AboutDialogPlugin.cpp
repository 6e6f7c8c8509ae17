#include "AboutDialogPlugin.h"

#include <QAction>
#include <QIcon>
#include <QPointer>

#include "AboutDialog.h"
#include "AboutDialogs.h"

AboutDialogPlugin::AboutDialogPlugin(QObject* parent) : QObject(parent)
{
    Q_INIT_RESOURCE(about);
}

QAction* AboutDialogPlugin::getAction(QWidget* parent)
{
    auto* action = new QAction(QIcon(QStringLiteral(":img/helpAbout.png")), tr("About..."), this);
    // The parent may go before the action does; the dialog then has none.
    connect(action, &QAction::triggered, action, [owner = QPointer<QWidget>(parent)] {
        AboutDialog dialog(owner.data());
        aboutDialogs().exec(&dialog);
    });
    return action;
}
