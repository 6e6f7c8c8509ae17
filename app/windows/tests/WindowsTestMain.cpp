// The camera windows' tests run headless with one application object for the whole program.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QApplication* application = new QApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVR Lumeyard"));
    (void)application;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
