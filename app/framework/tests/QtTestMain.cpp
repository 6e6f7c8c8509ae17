// Test main of the framework: the plug-ins and the settings store read the application object.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quovera"));
    QCoreApplication::setApplicationName(QStringLiteral("QVR Lumeyard"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
