/*
 * Runs the parser plugin over real application objects built from lists of words, because parse()
 * takes its arguments from QCoreApplication and not from its caller. Each parse case gets its own
 * application and its own plugin, since Qt allows one application object at a time and parse()
 * adds its options to the parser on every call. The remaining tests cover the help text, the
 * interface casts and the queries after a parse.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "CommandLineParserPlugin.h"
#include "framework/CameraInterface.h"

namespace {

// An application object over the given words after the program path, for one parse.
class CommandLine {
public:
    explicit CommandLine(const std::vector<const char*>& words)
    {
        storage_.emplace_back("lumeyard");
        for (const char* word : words) {
            storage_.emplace_back(word);
        }
        // The pointers lead into the words held by storage_, so storage_ must not change from here
        // on.
        for (QByteArray& word : storage_) {
            argv_.push_back(word.data());
        }
        // Closes the array as C expects, but isn't counted: the word "--help" alone gives a count
        // of 2 and three pointers.
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(storage_.size());
        QCoreApplication::setApplicationName(QStringLiteral("QVR Lumeyard"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.4.10"));
        app_ = std::make_unique<QCoreApplication>(argc_, argv_.data());
    }

private:
    std::vector<QByteArray> storage_;
    std::vector<char*> argv_;
    // A member because QCoreApplication keeps a reference to the count, which must live as long as
    // the application.
    int argc_ = 0;
    // Declared last, so the application is destroyed before the arguments it refers to.
    std::unique_ptr<QCoreApplication> app_;
};

// Besides the options in their spellings, the cases fix that plain words such as "settings.cset"
// are accepted, that version beats help in either order, and that an unknown option is an error
// even after a plain word.
TEST(CommandLineParserPlugin, ParseResults)
{
    // A text that parse() never produces, so a write to the error text on success would show.
    const QString untouched = QStringLiteral("untouched");
    const struct {
        std::vector<const char*> words;
        ParseResult result;
        const char* error;  // null: the error text stays as it was
    } cases[] = {
        {{}, ParseResult::Ok, nullptr},
        {{"settings.cset"}, ParseResult::Ok, nullptr},
        {{"--help"}, ParseResult::HelpRequested, nullptr},
        {{"-help"}, ParseResult::HelpRequested, nullptr},
        {{"-h"}, ParseResult::HelpRequested, nullptr},
        {{"--help-all"}, ParseResult::HelpRequested, nullptr},
        {{"-help-all"}, ParseResult::HelpRequested, nullptr},
        {{"--version"}, ParseResult::VersionRequested, nullptr},
        {{"-version"}, ParseResult::VersionRequested, nullptr},
        {{"-v"}, ParseResult::VersionRequested, nullptr},
        {{"--help", "--version"}, ParseResult::VersionRequested, nullptr},
        {{"--version", "-h"}, ParseResult::VersionRequested, nullptr},
        {{"--frobnicate"}, ParseResult::Error, "Unknown option 'frobnicate'."},
        {{"-hv"}, ParseResult::Error, "Unknown option 'hv'."},
        {{"--help=yes"}, ParseResult::Error, "Unexpected value after '--help'."},
        {{"picture.png", "--nope"}, ParseResult::Error, "Unknown option 'nope'."},
    };
    for (const auto& c : cases) {
        const CommandLine commandLine(c.words);
        CommandLineParserPlugin plugin;
        QString error = untouched;
        const std::string words = QCoreApplication::arguments().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(plugin.parse(error), c.result) << words;
        EXPECT_EQ(error, c.error ? QString::fromLatin1(c.error) : untouched) << words;
    }
}

// The description is set in the constructor and so appears at once, while the options are added by
// parse() and are missing from the help text before it.
TEST(CommandLineParserPlugin, HelpTextListsTheStandardOptionsOnlyAfterParsing)
{
    const CommandLine commandLine({});
    CommandLineParserPlugin plugin;
    const QString before = plugin.helpText();
    EXPECT_TRUE(before.contains(QStringLiteral("QVR Lumeyard configures GenICam cameras."))) << before.toStdString();
    EXPECT_FALSE(before.contains(QStringLiteral("--help"))) << before.toStdString();

    QString error;
    ASSERT_EQ(plugin.parse(error), ParseResult::Ok);
    const QString after = plugin.helpText();
    for (const char* option : {"--help", "--help-all", "--version", "QVR Lumeyard configures GenICam cameras."}) {
        EXPECT_TRUE(after.contains(QString::fromLatin1(option))) << option << "\n" << after.toStdString();
    }
}

TEST(CommandLineParserPlugin, AnswersItsTwoInterfacesAndNoCameraInterface)
{
    CommandLineParserPlugin plugin;
    QObject* object = &plugin;
    EXPECT_EQ(qobject_cast<CommandLineParserInterface*>(object), static_cast<CommandLineParserInterface*>(&plugin));
    EXPECT_EQ(qobject_cast<CommandLineInterface*>(object), static_cast<CommandLineInterface*>(&plugin));
    // qt_metacast() returns a void pointer, so the comparison holds only if the address is already
    // adjusted to the interface part of the object.
    EXPECT_EQ(object->qt_metacast("CommandLineParserInterface"), static_cast<CommandLineParserInterface*>(&plugin));
    EXPECT_EQ(qobject_cast<CameraInterface*>(object), nullptr);
}

TEST(CommandLineParserPlugin, OptionsAreReadableAfterParsing)
{
    const CommandLine commandLine({"-help"});
    CommandLineParserPlugin plugin;
    QString error;
    // The result would be HelpRequested; what matters here is that the parser can still be queried
    // after it.
    plugin.parse(error);
    EXPECT_TRUE(plugin.isSet(QStringLiteral("help")));
    EXPECT_FALSE(plugin.isSet(QStringLiteral("version")));
    // Only options found on the command line are listed, so the registered version option is
    // absent.
    EXPECT_EQ(plugin.optionNames(), QStringList({QStringLiteral("help")}));
}

}  // namespace
