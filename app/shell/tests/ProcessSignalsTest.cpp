// What a closing signal does to the main window while a dialog is open, and to the signals after it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <csignal>

#include "ProcessSignals.h"

namespace {

constexpr int kSignalWaitMs = 5000;

std::atomic<int> earlierTaken{0};

void earlierHandler(int)
{
    earlierTaken.fetch_add(1);
}

class ClosingWindow : public QWidget {
public:
    int closes = 0;
    bool closedWithinDialog = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        closedWithinDialog = QApplication::activeModalWidget() != nullptr;
        QWidget::closeEvent(event);
    }
};

struct SignalCase {
    const char* what;
    bool dialogOpen;
};

const SignalCase kSignalCases[] = {
    {"no dialog open", false},
    {"a modal dialog open", true},
};

// The window is closed once, outside of the dialog's loop, and the dialog is turned down; the
// next signal goes to the handler that was there before.
TEST(CloseSignals, TheFirstClosesTheWindowAfterAnOpenDialogAndTheNextGoesToTheEarlierHandler)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "lumeyard_shell_startup_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    for (const SignalCase& row : kSignalCases) {
        SCOPED_TRACE(row.what);
        struct sigaction earlier {};
        earlier.sa_handler = earlierHandler;
        sigemptyset(&earlier.sa_mask);
        struct sigaction before {};
        ASSERT_EQ(::sigaction(SIGTERM, &earlier, &before), 0);
        earlierTaken = 0;
        {
            ClosingWindow window;
            window.show();
            const CloseSignals closing(window);
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            if (row.dialogOpen) {
                QDialog dialog(&window);
                dialog.setModal(true);
                // Bounds the dialog that the signal would not end.
                QTimer::singleShot(kSignalWaitMs, &dialog, &QDialog::accept);
                EXPECT_EQ(dialog.exec(), QDialog::Rejected);
                EXPECT_EQ(window.closes, 0) << "closed while the dialog was open";
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.closes > 0; }, kSignalWaitMs));
            EXPECT_EQ(window.closes, 1);
            EXPECT_FALSE(window.closedWithinDialog);
            EXPECT_EQ(earlierTaken.load(), 0);
            ::raise(SIGTERM);
            EXPECT_EQ(earlierTaken.load(), 1);
            QTest::qWait(10);
            EXPECT_EQ(window.closes, 1);
        }
        ::sigaction(SIGTERM, &before, nullptr);
    }
}

}  // namespace
