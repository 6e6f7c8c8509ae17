// The toolkit's own dialogs behind the seams, as the program shows them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <functional>

#include "testing/ShownText.h"
#include "windows/WindowDialogs.h"

// A reason or a file name may carry a camera's words: the toolkit's boxes show them as written.
TEST(WindowDialogsTest, TheDefaultBoxesShowTheirTextsAsWritten)
{
    WindowDialogs::reset();
    const QString text = QStringLiteral("<img src=\"/nonexistent/box.png\"> cannot be saved");
    WindowDialogs& dialogs = WindowDialogs::instance();
    struct Row {
        const char* what;
        std::function<void()> open;
    };
    const Row rows[] = {
        {"warning", [&] { dialogs.warning(nullptr, QStringLiteral("Save"), text); }},
        {"detailed warning", [&] { dialogs.detailedWarning(nullptr, QStringLiteral("Save"), text, text); }},
    };
    for (const Row& row : rows) {
        const testsupport::ShownText shown = testsupport::shownInModalBox(row.open);
        EXPECT_EQ(shown.text.toStdString(), text.toStdString()) << row.what;
        EXPECT_EQ(shown.images, 0) << row.what;
    }
    QWidget parent;
    dialogs.waiting.show(&parent, QStringLiteral("Saving"), text, QString(), QStringLiteral("Stop"), [](bool) {});
    const QLabel* label = parent.findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(testsupport::shownText(label->text(), label->textFormat()).text.toStdString(), text.toStdString());
    dialogs.waiting.close();
}
