/*
 * Checks the start-up path from plugin manager to parser: the plugin is looked up by its
 * identifier, cast to its interface and made to parse a real argument list.
 */
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "framework/CommandLineParserInterface.h"
#include "framework/PluginManager.h"

namespace {

TEST(CommandLineRegistration, StartUpFindsTheParserByItsKeyAndInterface)
{
    int argc = 2;
    // Writable arrays, because argv takes pointers to non-const characters.
    char program[] = "lumeyard";
    char version[] = "-version";
    char* argv[] = {program, version, nullptr};
    const QCoreApplication app(argc, argv);
    // The manager is given an empty directory, so the parser can't come from a plugin file there.
    const QTemporaryDir empty;

    const liblumeyard::PluginManager manager(empty.path());
    const auto plugin = manager.plugins().value(QStringLiteral("quovera.Lumeyard.CommandLineParserPlugin"));
    ASSERT_TRUE(plugin && plugin->instance);
    EXPECT_EQ(plugin->metaData.value(QStringLiteral("className")).toString(),
              QStringLiteral("CommandLineParserPlugin"));

    auto* parser = qobject_cast<CommandLineParserInterface*>(plugin->instance);
    ASSERT_NE(parser, nullptr);
    QString error;
    EXPECT_EQ(parser->parse(error), ParseResult::VersionRequested);
}

}  // namespace
