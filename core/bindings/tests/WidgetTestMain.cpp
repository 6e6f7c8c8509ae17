// Widget tests need an application object before the first widget; they run headless
// unless a platform is chosen.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Never destroyed: the offscreen platform of Qt 5 does not free its screens when the
    // application goes, which the leak checker of sanitizer builds would report.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
