// Decides, before the main window exists, whether the program starts at all.
#pragma once

#include <QString>
#include <QtPlugin>

#include "framework/FrameworkExport.h"

enum class ParseResult : int {
    Ok = 0,
    Error = 1,
    VersionRequested = 2,
    HelpRequested = 3,
};

class LUMEYARD_FRAMEWORK_EXPORT CommandLineParserInterface {
public:
    virtual ~CommandLineParserInterface();
    // Fills errorText only for ParseResult::Error.
    virtual ParseResult parse(QString& errorText) = 0;
    virtual QString helpText() = 0;
    // Prints the help and ends the process.
    [[noreturn]] virtual void showHelp(int exitCode) = 0;
};

#define CommandLineParserInterface_iid "quovera.Lumeyard.CommandLineParserInterface"
Q_DECLARE_INTERFACE(CommandLineParserInterface, CommandLineParserInterface_iid)
