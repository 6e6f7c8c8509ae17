// The one reader of the program's command line. The program has no options of its own: only
// the toolkit's help and version options exist.
#pragma once

#include <QCommandLineParser>
#include <QObject>

#include "framework/CommandLineInterface.h"
#include "framework/CommandLineParserInterface.h"

class CommandLineParserPlugin : public QObject, public CommandLineInterface, public CommandLineParserInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.CommandLineParserPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(CommandLineInterface CommandLineParserInterface)
public:
    explicit CommandLineParserPlugin(QObject* parent = nullptr);
    ~CommandLineParserPlugin() override;

    QStringList optionNames() override;
    bool isSet(const QString& name) override;
    QString value(const QString& name) override;
    QStringList values(const QString& name) override;

    // Reads the application object's arguments; call once, after the application object exists.
    ParseResult parse(QString& errorText) override;
    QString helpText() override;
    [[noreturn]] void showHelp(int exitCode) override;

private:
    QCommandLineParser parser_;
};
