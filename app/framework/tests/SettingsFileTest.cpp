#include <QByteArray>
#include <QStringList>
#include <gtest/gtest.h>

#include "framework/SettingsFile.h"

namespace {

// A colour as the store writes it, and a pen, whose reader allocates what its dash count says.
const QByteArray kColour = R"(color=@Variant(\0\0\0\x43\x1\xff\xff\n\n\x14\x14\x1e\x1e\0\0))";
const QByteArray kFont =
    R"(font=@Variant(\0\0\0@\0\0\0\b\0S\0\x61\0n\0s@&\0\0\0\0\0\0\xff\xff\xff\xff\x5\x1\0\x32\x10))";
const QByteArray kPen = R"(pen=@Variant(\0\0\0M\xff\xff\xff\xff\xff\xff\xff\xff))";

TEST(SettingsFile, OnlyColoursAndFontsPassAsSerialisedValues)
{
    const struct {
        const char* what;
        QByteArray line;
        bool kept;
    } cases[] = {
        {"colour", kColour, true},
        {"font", kFont, true},
        {"plain values", "a=1\nb=text, more\nc=@ByteArray(\\0\\x1)\nd=@Rect(0 0 1 1)", true},
        {"a text starting with @", R"(e=@@Variant(\0\0\0M))", true},
        {"section and comment", "[Group]\n; @Variant(\\0\\0\\0M)", true},
        {"pen", kPen, false},
        {"list of variants", R"(l=@Variant(\0\0\0\t\xff\xff\xff\xff))", false},
        {"pen in a list", "l=1, " + kPen.mid(4), false},
        {"pen in quotes", "q=\"" + kPen.mid(4) + "\"", false},
        {"pen spelt with escapes", R"(p=\x40Vari\x61nt(\0\0\0M\xff))", false},
        {"pen in octal", R"(p=@Variant(\0\0\0\115\xff))", false},
        {"type id cut short", R"(p=@Variant(\0\0))", false},
        {"type id beyond a byte", R"(p=@Variant(\0\0\0\x143))", false},
        {"type id in raw bytes", "p=@Variant(\\0\\0\\0\xc3\x83)", false},
    };
    for (const auto& c : cases) {
        const QByteArray text = "[G]\n" + c.line + "\nafter=1\n";
        QStringList dropped;
        const QByteArray kept = settingsfile::withoutUnsafeValues(text, &dropped);
        EXPECT_EQ(kept == text, c.kept) << c.what << ": " << kept.toStdString();
        EXPECT_EQ(dropped.isEmpty(), c.kept) << c.what;
        EXPECT_TRUE(kept.startsWith("[G]\n") && kept.endsWith("\nafter=1\n")) << c.what;
    }
}

TEST(SettingsFile, AnEntryJoinedOverSeveralLinesGoesWhole)
{
    const QByteArray text = "a=1\r\npen=@Variant(\\0\\0\\\n\\0M\\xff)\r\nb=2\r\n";
    QStringList dropped;
    EXPECT_EQ(settingsfile::withoutUnsafeValues(text, &dropped), QByteArray("a=1\r\nb=2\r\n"));
    EXPECT_EQ(dropped, QStringList{QStringLiteral("pen")});
}

}  // namespace
