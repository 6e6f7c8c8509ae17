// The store is made once per process: its tests that need a fresh one run this test again in a
// process of its own, told what to do by a variable of its environment.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

extern char** environ;

namespace settingstest {

inline QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names of what a folder holds, as text.
inline std::string entriesOf(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        .join(QLatin1Char(' '))
        .toStdString();
}

inline bool remount(const QString& root, bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", flags, nullptr) == 0;
}

// Starts this test again with `variable` set to `value` and its temporary files in `temporary`,
// as the user `uid` where one is given (root may become any); the child's id, 0 when it could not
// be started.
inline pid_t startThisTest(const char* variable, const QString& value, const QString& temporary, uid_t uid = 0,
                           const char* tests = nullptr)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") +
        (tests != nullptr ? std::string(tests) : std::string(test->test_suite_name()) + "." + test->name());
    const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
    const std::string user = std::to_string(uid);
    const std::string reuid = "--reuid=" + user;
    const std::string regid = "--regid=" + user;
    char* asSelf[] = {const_cast<char*>(self.constData()), const_cast<char*>(filter.c_str()), nullptr};
    char* asUser[] = {const_cast<char*>("/usr/bin/setpriv"),
                      const_cast<char*>(reuid.c_str()),
                      const_cast<char*>(regid.c_str()),
                      const_cast<char*>("--clear-groups"),
                      const_cast<char*>("--"),
                      const_cast<char*>(self.constData()),
                      const_cast<char*>(filter.c_str()),
                      nullptr};
    char** argv = uid == 0 ? asSelf : asUser;
    const QByteArray temporaryBefore = qgetenv("TMPDIR");
    setenv(variable, value.toLocal8Bit().constData(), 1);
    setenv("TMPDIR", temporary.toLocal8Bit().constData(), 1);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ);
    unsetenv(variable);
    temporaryBefore.isNull() ? unsetenv("TMPDIR") : setenv("TMPDIR", temporaryBefore.constData(), 1);
    return spawned == 0 ? child : 0;
}

// Whether the child ended and passed; `signal` is the signal it is to end by instead. One that
// hangs is killed after a bound.
inline bool passed(pid_t child, int signal = 0)
{
    constexpr int kBoundMs = 60000;
    int status = -1;
    pid_t ended = 0;
    for (int waited = 0; child > 0 && ended == 0; waited += 10) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0 && waited >= kBoundMs) {
            ADD_FAILURE() << "the child did not end";
            ::kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        if (ended == 0) {
            ::usleep(10 * 1000);
        }
    }
    if (child <= 0 || ended != child) {
        return false;
    }
    return signal == 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                       : WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// This test again, in a process of its own with `variable` set to `value` and its temporary
// files in a folder that must be empty when it ends; whether it passed.
inline bool passesInAProcessOfItsOwn(const char* variable, const QString& value)
{
    QTemporaryDir temporary;
    const bool ok = passed(startThisTest(variable, value, temporary.path()));
    EXPECT_EQ(entriesOf(temporary.path()), "") << "left in the temporary folder";
    return ok;
}

}  // namespace settingstest
