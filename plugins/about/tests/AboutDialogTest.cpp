/*
 * Tests the about plugin and its dialog without a window that waits for a user. The fixture
 * installs a recorder in place of the modal calls, so a triggered action still builds a real
 * dialog, whose state is noted at the moment it would be shown. The tests then compare those
 * records and the label texts with what is expected.
 */
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPluginLoader>
#include <QPointer>
#include <gtest/gtest.h>

#include "AboutDialog.h"
#include "AboutDialogPlugin.h"
#include "AboutDialogs.h"

namespace {

// Going through all widgets of the application also finds dialogs without a parent, which a search
// below one window would miss.
QList<AboutDialog*> liveDialogs()
{
    QList<AboutDialog*> dialogs;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* dialog = qobject_cast<AboutDialog*>(widget)) {
            dialogs.append(dialog);
        }
    }
    return dialogs;
}

// Stands in for the user: looks at each dialog while it is up, then closes it.
class RecordingDialogs : public AboutDialogs {
public:
    struct Seen {
        // A QPointer turns null when its dialog is destroyed, so a test can check that afterwards.
        // The other fields are copied while the dialog still exists.
        QPointer<QDialog> dialog;
        QWidget* parent = nullptr;
        bool modal = false;
        int liveCount = 0;
        QString title;
    };
    int exec(QDialog* dialog) override
    {
        Seen seen;
        seen.dialog = dialog;
        seen.parent = dialog->parentWidget();
        seen.modal = dialog->isModal();
        seen.liveCount = liveDialogs().size();
        seen.title = dialog->windowTitle();
        seenDialogs.append(seen);
        // Returning at once acts as the user closing the dialog, and the plugin's local dialog is
        // then destroyed as its handler ends.
        return QDialog::Rejected;
    }
    void aboutQt(QWidget* parent, const QString& title) override { aboutQtCalls.append({parent, title}); }
    QList<Seen> seenDialogs;
    QList<QPair<QWidget*, QString>> aboutQtCalls;
};

class AboutDialogTest : public ::testing::Test {
protected:
    void SetUp() override { setAboutDialogs(&dialogs); }
    // This runs before the fixture's members are destroyed, so the global pointer never refers to
    // a dead recorder.
    void TearDown() override { setAboutDialogs(nullptr); }
    RecordingDialogs dialogs;
};

// The name must be the object name of a label inside the dialog, because findChild gives null for
// any other and the result is used directly.
QString labelText(const QWidget& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(QLatin1String(name))->text();
}

}  // namespace

TEST(AboutDialogPluginRegistration, IsFoundByItsIdentifierAndAnswersBothInterfaceNames)
{
    // This stays null if no plugin linked into the program carries the identifier, and the
    // assertion after the loop then stops the test.
    QObject* instance = nullptr;
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins()) {
        if (plugin.metaData().value(QStringLiteral("IID")).toString() ==
            QStringLiteral("quovera.Lumeyard.AboutDialogPlugin")) {
            EXPECT_EQ(plugin.metaData().value(QStringLiteral("className")).toString(),
                      QStringLiteral("AboutDialogPlugin"));
            instance = plugin.instance();
            EXPECT_EQ(instance, plugin.instance()) << "one object for every call";
        }
    }
    ASSERT_NE(instance, nullptr);
    // qt_metacast accepts a class name or an interface identifier. DialogInterface is a second
    // base, so its address may differ from that of the QObject, and the three results are
    // therefore compared with each other and not with instance.
    void* byName = instance->qt_metacast("DialogInterface");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, instance->qt_metacast("quovera.Lumeyard.DialogInterface"));
    EXPECT_EQ(byName, static_cast<void*>(qobject_cast<DialogInterface*>(instance)));
}

TEST_F(AboutDialogTest, EachTriggerRunsOneModalDialogThatIsGoneAfterwards)
{
    AboutDialogPlugin plugin;
    QWidget window;
    QAction* action = plugin.getAction(&window);
    EXPECT_EQ(action->text(), QStringLiteral("About..."));
    EXPECT_EQ(action->parent(), &plugin);
    EXPECT_FALSE(action->icon().isNull());
    EXPECT_NE(plugin.getAction(&window), action) << "each call makes a new action";

    action->trigger();
    // The second trigger shows that the first dialog is gone by then, as each record must count
    // one live dialog.
    action->trigger();

    ASSERT_EQ(dialogs.seenDialogs.size(), 2);
    for (const auto& seen : dialogs.seenDialogs) {
        EXPECT_EQ(seen.parent, &window);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.liveCount, 1) << "never two at once";
        EXPECT_TRUE(seen.dialog.isNull()) << "destroyed when it closes";
        EXPECT_EQ(seen.title, QStringLiteral("About"));
    }
    EXPECT_TRUE(liveDialogs().isEmpty());
}

TEST_F(AboutDialogTest, ActionOutlivingItsParentOpensAnUnparentedDialog)
{
    AboutDialogPlugin plugin;
    auto* window = new QWidget;
    QAction* action = plugin.getAction(window);
    // The action belongs to the plugin and survives this. Only the guarded pointer to the window
    // inside its handler becomes null.
    delete window;

    action->trigger();

    ASSERT_EQ(dialogs.seenDialogs.size(), 1);
    EXPECT_EQ(dialogs.seenDialogs.front().parent, nullptr);
}

TEST_F(AboutDialogTest, ShowsLogoThirtyPixelsHighAndTheProductTexts)
{
    AboutDialog dialog;
    const QPixmap logo = dialog.findChild<QLabel*>(QStringLiteral("labelLogo"))->pixmap(Qt::ReturnByValue);
    const QPixmap stored(QStringLiteral(":img/aboutLogo.png"));
    ASSERT_NE(stored.height(), 30) << "the stored image must differ for the scaling to show";
    EXPECT_EQ(logo.height(), 30);
    // The width keeps the proportions: a stored image of 200 by 60 would give 200 * 30.0 / 60 =
    // 100.
    EXPECT_EQ(logo.width(), qRound(stored.width() * 30.0 / stored.height()));

    EXPECT_EQ(labelText(dialog, "labelVersion"), QStringLiteral("Version 1.4.4.10"));
    EXPECT_EQ(labelText(dialog, "labelApp"), QStringLiteral("QVR Lumeyard"));
    EXPECT_EQ(labelText(dialog, "labelFirm"), QStringLiteral("Quovera"));
    EXPECT_EQ(labelText(dialog, "labelQt"), QStringLiteral("<a href=\"About Qt\">About Qt</a>"));
    EXPECT_EQ(dialog.windowFlags() & (Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
              Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
}

TEST_F(AboutDialogTest, LinkOpensTheToolkitBoxOverTheDialogTitledByTheLink)
{
    AboutDialog dialog;
    auto* link = dialog.findChild<QLabel*>(QStringLiteral("labelQt"));
    // Emitting the label's own signal also tests the connection to the slot, which setupUi makes
    // from the slot's name.
    emit link->linkActivated(QStringLiteral("About Qt"));

    ASSERT_EQ(dialogs.aboutQtCalls.size(), 1);
    EXPECT_EQ(dialogs.aboutQtCalls.front().first, &dialog);
    EXPECT_EQ(dialogs.aboutQtCalls.front().second, QStringLiteral("About Qt"));
}

TEST_F(AboutDialogTest, LanguageChangeKeepsTheLinkAndTitle)
{
    AboutDialog dialog;
    // The title is emptied first, so finding it again below proves that the event set it.
    dialog.setWindowTitle(QString());
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the checks can follow without running an event
    // loop.
    QApplication::sendEvent(&dialog, &change);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(labelText(dialog, "labelQt"), QStringLiteral("<a href=\"About Qt\">About Qt</a>"));
    EXPECT_EQ(labelText(dialog, "labelVersion"), QStringLiteral("Version 1.4.4.10"));
}
