// One application object per test program, and waits that keep its event loop turning.
#pragma once

#include <QCoreApplication>
#include <QtTest/QTest>
#include <functional>

namespace acquisition_test {

inline QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "lumeyard-acquisition-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Turns the event loop until `done` holds or `milliseconds` have passed.
inline bool ProcessUntil(const std::function<bool()>& done, int milliseconds = 5000)
{
    Application();
    return QTest::qWaitFor(done, milliseconds);
}

}  // namespace acquisition_test
