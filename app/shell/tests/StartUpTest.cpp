// Start-up's outcomes for the command line, and the application object's exception barrier.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QMainWindow>
#include <QTimer>
#include <crumbix/CustomException.h>
#include <crumbix/log/Journal.h>
#include <kestrel/core/Library.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/Application.h"
#include "shell/StartUp.h"

namespace {

// Runs the program's start-up in-process through runLumeyard() and checks its exit code, its
// messages and that the SDK is closed afterwards. runWith() passes hooks that record messages and
// shown windows in an Outcome, and it closes a shown window so that the run can end. The scratch
// environment has to be set before that call, which both start-up fixtures do in SetUp(). The last
// part tests Application alone: an event handler throws, and the journal must hold one error line
// while later events still arrive.
struct Outcome {
    int exitCode = -1;
    QStringList warnings;
    QStringList informations;
    QStringList titles;
    int windowsShown = 0;
};

// Takes the arguments without the program name and adds it in front. The optional callback runs
// inside the window hook, so what it throws leaves through start-up itself.
Outcome runWith(std::vector<std::string> arguments, const std::function<void(QMainWindow&)>& shown = {})
{
    arguments.insert(arguments.begin(), "lumeyard");
    // Holds pointers into the strings of arguments, so that vector must not change once this one
    // is filled; this is why the program name is inserted first.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // argv ends with a null pointer that argc does not count: for --version argc is 2 and this
    // vector has 3 entries.
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    Outcome outcome;
    StartUpHooks hooks;
    // The hooks capture the local outcome by reference, so they may be called only until runWith()
    // returns.
    hooks.warning = [&](const QString& title, const QString& text) {
        outcome.titles << title;
        outcome.warnings << text;
    };
    hooks.information = [&](const QString& title, const QString& text) {
        outcome.titles << title;
        outcome.informations << text;
    };
    hooks.mainWindowShown = [&](QMainWindow& window) {
        ++outcome.windowsShown;
        // Queued rather than called, so the window closes once the event loop runs. The window is
        // the timer's context, so nothing fires if the window is destroyed first.
        QTimer::singleShot(0, &window, &QMainWindow::close);
        if (shown) {
            shown(window);
        }
    };
    outcome.exitCode = runLumeyard(argc, argv.data(), hooks);
    return outcome;
}

// One command line with its expected outcome; the name becomes the last part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    int windows;
    const char* warningStart;  // empty: no warning
    const char* information;   // empty: no information
};

// Returns void because ASSERT_NE needs that. A failure here is fatal within SetUp(), so the test
// body is then not run.
void useScratchEnvironment()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char pattern[] = "/tmp/lumeyard-shell-gentl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // mkdtemp() has replaced the X characters in pattern by now, so it names a new, empty
    // directory.
    setenv("GENICAM_GENTL64_PATH", pattern, 1);
}

class StartUpTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
    void SetUp() override { useScratchEnvironment(); }
};

class StartUpFailureTest : public ::testing::Test {
protected:
    void SetUp() override { useScratchEnvironment(); }
};

TEST_P(StartUpTest, EndsWithTheOutcomeOfTheCommandLine)
{
    const CommandLineCase& c = GetParam();
    const Outcome outcome = runWith(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.windowsShown, c.windows);
    if (*c.warningStart != '\0') {
        // Asserted because first() is not valid on an empty list.
        ASSERT_EQ(outcome.warnings.size(), 1);
        EXPECT_TRUE(outcome.warnings.first().startsWith(QString::fromUtf8(c.warningStart)))
            << outcome.warnings.first().toStdString();
        EXPECT_TRUE(outcome.warnings.first().endsWith(QStringLiteral("</pre></body></html>")));
    } else {
        EXPECT_TRUE(outcome.warnings.isEmpty());
    }
    if (*c.information != '\0') {
        EXPECT_EQ(outcome.informations, QStringList{QString::fromUtf8(c.information)});
    } else {
        EXPECT_TRUE(outcome.informations.isEmpty());
    }
    for (const QString& title : outcome.titles) {
        EXPECT_EQ(title, QStringLiteral("QVR Lumeyard"));
    }
    // Also holds for the three command lines that show no window: an early end must leave the
    // library closed too.
    EXPECT_FALSE(kestrel::Library::IsInitialized());
}

// Help goes through the warning hook and still ends with 0, while an unknown option uses the same
// hook and ends with 1. The version goes to the information hook instead.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, StartUpTest,
    ::testing::Values(CommandLineCase{"Version", {"--version"}, 0, 0, "", "QVR Lumeyard 1.4.4.10"},
                      CommandLineCase{"Help", {"--help"}, 0, 0, "<html><head/><body><pre>", ""},
                      CommandLineCase{"UnknownOption", {"--no-such-option"}, 1, 0, "<html><head/><body><h2>", ""},
                      CommandLineCase{"NoArguments", {}, 0, 1, "", ""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST_F(StartUpFailureTest, TheParserTextIsShownAsTextNotMarkup)
{
    const Outcome outcome = runWith({"--<b>frob</b>"});
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(outcome.warnings.size(), 1);
    EXPECT_TRUE(outcome.warnings.first().contains(QStringLiteral("&lt;b&gt;frob&lt;/b&gt;")))
        << outcome.warnings.first().toStdString();
    // The body tag of the message does not trip this check, because the search includes the
    // bracket right after the b.
    EXPECT_FALSE(outcome.warnings.first().contains(QStringLiteral("<b>"))) << outcome.warnings.first().toStdString();
}

// What leaves start-up after the SDK came up (here from the shown window, as from a plug-in
// building its docks) ends the program with a code and a message, and the SDK closes.
TEST_F(StartUpFailureTest, AnExceptionLeavingStartUpEndsWithACodeAMessageAndTheSdkClosed)
{
    struct Row {
        const char* what;
        std::function<void(QMainWindow&)> thrower;
        const char* text;
    };
    // The second row throws an int, which a handler for std::exception does not catch, so it needs
    // the general text. The first row's own text must appear, with its brackets escaped.
    for (const Row& row : {
             Row{"standard", [](QMainWindow&) { throw std::runtime_error("dock <failed>"); }, "dock &lt;failed&gt;"},
             Row{"other", [](QMainWindow&) { throw 7; }, "Unknown error."},
         }) {
        SCOPED_TRACE(row.what);
        const Outcome outcome = runWith({}, row.thrower);
        EXPECT_NE(outcome.exitCode, 0);
        ASSERT_EQ(outcome.warnings.size(), 1);
        EXPECT_TRUE(outcome.warnings.first().contains(QString::fromUtf8(row.text)))
            << outcome.warnings.first().toStdString();
        EXPECT_EQ(outcome.titles, QStringList{QStringLiteral("QVR Lumeyard")});
        EXPECT_FALSE(kestrel::Library::IsInitialized());
    }
}

// Throws from its event handler what the case names.
class Thrower : public QObject {
public:
    enum Kind { Module, Standard, Other };
    explicit Thrower(Kind kind) : kind_(kind) { setObjectName(QStringLiteral("thrower")); }
    int delivered = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        // Counted before the throw, so the failed delivery is included. The first event throws and
        // the second returns quietly, which gives two deliveries and one error.
        ++delivered;
        if (delivered > 1) {
            return true;
        }
        switch (kind_) {
            case Module:
                throw crumbix::CustomModuleException(crumbix::StatusCode::Error, 7, "here", "camera gone");
            case Standard:
                throw std::runtime_error("boom");
            default:
                throw 42;
        }
    }

private:
    Kind kind_;
};

struct NotifyCase {
    const char* name;
    Thrower::Kind kind;
    const char* messageStart;
};

class NotifyTest : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(NotifyTest, AnExceptionLeavesOneErrorLineAndTheLoopGoesOn)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "lumeyard";
    char* argv[] = {name, nullptr};
    Application application(argc, argv);
    // Empties the journal, so that lines written earlier are not counted below.
    crumbix::log::Journal::Instance().TakeAll();
    Thrower thrower(GetParam().kind);
    // The event queue takes ownership of both events, so they are not deleted here.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // Delivers both events in one call. An exception that got past Application would leave this
    // call before the second delivery.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(thrower.delivered, 2);
    int errors = 0;
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        if (line.level == crumbix::log::Level::Error) {
            ++errors;
            // rfind() with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(line.message.rfind(GetParam().messageStart, 0), 0U) << line.message;
            EXPECT_EQ(line.code, 0);
        }
    }
    EXPECT_EQ(errors, 1);
}

// The module exception's text follows the opening words directly, while the other two also mention
// the event being sent. Only the beginning is compared, so what follows is left open.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, NotifyTest,
    ::testing::Values(NotifyCase{"Module", Thrower::Module, "An error occured: camera gone"},
                      NotifyCase{"Standard", Thrower::Standard, "An error occured: Error boom sending event "},
                      NotifyCase{"Other", Thrower::Other, "An error occured: Error <unknown> sending event "}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

}  // namespace
