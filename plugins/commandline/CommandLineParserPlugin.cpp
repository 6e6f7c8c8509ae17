/*
 * Answers questions about the command line through one QCommandLineParser. Most methods pass
 * straight through; parse() registers the help and version options, reads the application's
 * arguments and reduces the outcome to a ParseResult, leaving it to the caller to print or exit.
 * The queries have nothing to report until it has run.
 */
#include "CommandLineParserPlugin.h"

#include <QCoreApplication>

CommandLineParserPlugin::CommandLineParserPlugin(QObject* parent) : QObject(parent)
{
    parser_.setApplicationDescription(QStringLiteral("QVR Lumeyard configures GenICam cameras."));
}

CommandLineParserPlugin::~CommandLineParserPlugin() = default;

QStringList CommandLineParserPlugin::optionNames()
{
    return parser_.optionNames();
}

bool CommandLineParserPlugin::isSet(const QString& name)
{
    return parser_.isSet(name);
}

QString CommandLineParserPlugin::value(const QString& name)
{
    return parser_.value(name);
}

QStringList CommandLineParserPlugin::values(const QString& name)
{
    return parser_.values(name);
}

ParseResult CommandLineParserPlugin::parse(QString& errorText)
{
    // Makes "-help" one long option instead of the letters h, e, l and p. In return "-hv" is the
    // unknown option "hv", not two short ones.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption = parser_.addHelpOption();
    const QCommandLineOption versionOption = parser_.addVersionOption();
    // Unlike process(), parse() doesn't end the program on an error. errorText is written only
    // here.
    if (!parser_.parse(QCoreApplication::arguments())) {
        errorText = parser_.errorText();
        return ParseResult::Error;
    }
    // Tested before help, so version wins when both are given, in either order.
    if (parser_.isSet(versionOption)) {
        return ParseResult::VersionRequested;
    }
    // The toolkit's help option also brings "help-all", which the help text lists; it asks
    // for help as well rather than starting the program.
    if (parser_.isSet(helpOption) || parser_.isSet(QStringLiteral("help-all"))) {
        return ParseResult::HelpRequested;
    }
    return ParseResult::Ok;
}

QString CommandLineParserPlugin::helpText()
{
    return parser_.helpText();
}

void CommandLineParserPlugin::showHelp(int exitCode)
{
    parser_.showHelp(exitCode);
}
