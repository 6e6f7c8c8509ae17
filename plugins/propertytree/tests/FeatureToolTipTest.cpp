// The HTML description of a feature, built from the roles a feature answers.
#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>
#include <limits>

#include "FeatureToolTip.h"
#include "liblumeyard/FeatureRole.h"

namespace {

using liblumeyard::FeatureRole;
using Roles = QMap<FeatureRole, QVariant>;

// Answers the role callback from a map. A role the map lacks comes back as an invalid variant, so
// a test leaves out a role to play a feature that has no answer for it.
QString toolTipOf(const Roles& roles)
{
    return featureToolTip([&roles](int role) { return roles.value(static_cast<FeatureRole>(role)); });
}

// The plain case that the rows vary: type 0 is an integer, access 4 reads as Read-Write, and
// caching mode 1 adds no caching line. The limits are variants so that a row can pass a small int
// or a full 64-bit value.
Roles integerFeature(const QVariant& minimum, const QVariant& maximum)
{
    return {{FeatureRole::NameRole, QStringLiteral("Width")},
            {FeatureRole::TypeRole, 0},
            {FeatureRole::AccessStatusRole, 4},
            {FeatureRole::CachingModeRole, 1},
            {FeatureRole::MinimumRole, minimum},
            {FeatureRole::MaximumRole, maximum},
            {FeatureRole::IncrementRole, 1}};
}

TEST(FeatureToolTip, PiecesByRole)
{
    // Each text in contains must occur in the HTML and each in absent must not. The second list
    // catches a value that is shown in the wrong form beside the right one.
    struct Row {
        const char* what;
        Roles roles;
        QStringList contains;
        QStringList absent;
    };
    const qint64 int64Min = std::numeric_limits<qint64>::min();
    const qint64 int64Max = std::numeric_limits<qint64>::max();
    // Caching mode 0 brings the caching line. Without a polling time it says that none is defined;
    // the copy below adds 100 and expects milliseconds.
    Roles notCachedNoPolling = integerFeature(0, 10);
    notCachedNoPolling[FeatureRole::CachingModeRole] = 0;
    Roles notCachedPolled = notCachedNoPolling;
    notCachedPolled[FeatureRole::PollingTimeRole] = qint64(100);
    // With precision 3 the increment would read 2.500, and the row expects 2.5.
    Roles floatFeature = {{FeatureRole::TypeRole, 3},        {FeatureRole::CachingModeRole, 1},
                          {FeatureRole::MinimumRole, 0.0},   {FeatureRole::MaximumRole, 100.0},
                          {FeatureRole::IncrementRole, 2.5}, {FeatureRole::DisplayPrecisionRole, 3}};
    // With precision 0 there is no decimal point, so the zeros of 100 are digits of the number and
    // must survive the trimming.
    Roles wholeFloat = floatFeature;
    wholeFloat[FeatureRole::DisplayPrecisionRole] = 0;
    wholeFloat[FeatureRole::IncrementRole] = 2.0;
    // Type 4 is a string, and access 3 makes it read-only, so its length is stated as a fact. The
    // register below, type 5 with access 4, can be written, so the same 16 is a maximum.
    Roles readOnlyString = {{FeatureRole::TypeRole, 4},
                            {FeatureRole::AccessStatusRole, 3},
                            {FeatureRole::LengthRole, 16},
                            {FeatureRole::CachingModeRole, 1}};
    Roles writableRegister = readOnlyString;
    writableRegister[FeatureRole::TypeRole] = 5;
    writableRegister[FeatureRole::AccessStatusRole] = 4;
    // No entry descriptions are given, so each list item is expected to end with its colon and
    // blank.
    Roles enumeration = {{FeatureRole::TypeRole, 7},
                         {FeatureRole::CachingModeRole, 1},
                         {FeatureRole::EntrySymbolicsRole, QStringList{"Off", "On"}},
                         {FeatureRole::EntryDisplayNamesRole, QStringList{"Off", "On"}}};
    Roles selected = integerFeature(0, 1);
    // Only the selector's name is expected in the text, as the last piece before the closing tag.
    selected[FeatureRole::SelectedByRole] = QVariantMap{{"Name", "GainSelector"}, {"Value", "All"}};

    // Several fragments span a line break on purpose: the first row's access line runs straight
    // into the type line, which proves that nothing stands between them. A maximum of 4294967295
    // is expected by its name, and its digits must be absent.
    const std::vector<Row> rows = {
        {"cached: no caching line",
         integerFeature(0, 10),
         {"Current access: <b>Read-Write</b><br>Type: integer, min = 0, max = 10, increment = 1"},
         {"not cached"}},
        {"not cached without polling",
         notCachedNoPolling,
         {"<br>This feature is not cached, the polling time is not defined.<br>Type: integer"},
         {}},
        {"not cached, polled",
         notCachedPolled,
         {"This feature is not cached, the polling time = 100 milliseconds."},
         {}},
        {"32-bit maximum", integerFeature(0, qint64(4294967295LL)), {"max = UINT32_MAX"}, {"4294967295"}},
        {"full 64-bit range", integerFeature(int64Min, int64Max), {"min = INT64_MIN, max = INT64_MAX"}, {}},
        {"float decimals trimmed", floatFeature, {"Type: float, min = 0, max = 100, increment = 2.5"}, {"2.500"}},
        {"float without decimals keeps its digits", wholeFloat, {"max = 100, increment = 2"}, {}},
        {"read-only string", readOnlyString, {"Type: string, length = 16"}, {"max length"}},
        {"writable register", writableRegister, {"Type: string, max length = 16"}, {}},
        {"enumeration without descriptions",
         enumeration,
         {"Type: enumeration<br><b>Values:</b><ul><li><b>Off</b> (Off): </li><li><b>On</b> (On): </li></ul>"},
         {}},
        {"selected", selected, {"<br>This feature is selected by <b>GainSelector</b></html>"}, {}},
    };
    // The checks do not stop at a failure, so one run reports every missing or unwanted piece of
    // every row, each with the whole HTML.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString html = toolTipOf(row.roles);
        EXPECT_TRUE(html.startsWith(QLatin1String("<html>"))) << html.toStdString();
        for (const QString& part : row.contains) {
            EXPECT_TRUE(html.contains(part)) << html.toStdString() << "\nlacks " << part.toStdString();
        }
        for (const QString& part : row.absent) {
            EXPECT_FALSE(html.contains(part)) << html.toStdString() << "\nholds " << part.toStdString();
        }
    }
}

TEST(FeatureToolTip, CameraTextsAreTextNotMarkup)
{
    // Every text a camera supplies carries markup characters here. The %1 in the description must
    // come out unchanged too: a later placeholder replacement run over the inserted text would
    // swallow it.
    Roles roles = {{FeatureRole::NameRole, QStringLiteral("<i>Name</i>")},
                   {FeatureRole::DescriptionRole, QStringLiteral("Gain in <b>dB</b> & more %1")},
                   {FeatureRole::TypeRole, 7},
                   {FeatureRole::CachingModeRole, 1},
                   {FeatureRole::EntrySymbolicsRole, QStringList{"A<B"}},
                   {FeatureRole::EntryDisplayNamesRole, QStringList{"<script>"}},
                   {FeatureRole::EntryDescriptionsRole, QStringList{"x & y"}},
                   {FeatureRole::SelectedByRole, QVariantMap{{"Name", "<u>Sel</u>"}}}};
    const QString html = toolTipOf(roles);
    EXPECT_TRUE(
        html.contains(QStringLiteral("<b>&lt;i&gt;Name&lt;/i&gt;</b>: Gain in &lt;b&gt;dB&lt;/b&gt; &amp; more %1")))
        << html.toStdString();
    // The display name stands in bold, then the symbolic name in brackets, then the description,
    // and each of the three is escaped on its own.
    EXPECT_TRUE(html.contains(QStringLiteral("<li><b>&lt;script&gt;</b> (A&lt;B): x &amp; y</li>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<b>&lt;u&gt;Sel&lt;/u&gt;</b>"))) << html.toStdString();
}

TEST(FeatureToolTip, FloatTextDropsOnlyTrailingDecimalZeros)
{
    struct Row {
        double value;
        int precision;
        const char* text;
    };
    // At precision 1 the value -10 is first -10.0; the decimal zero goes together with the point,
    // but the zero of the ten stays. At precision 0 the value 100 has no decimals to drop.
    for (const Row& row :
         {Row{2.5, 3, "2.5"}, Row{3.0, 3, "3"}, Row{100.0, 0, "100"}, Row{0.5, 2, "0.5"}, Row{-10.0, 1, "-10"}}) {
        EXPECT_EQ(featuretooltip::floatText(row.value, row.precision), QString::fromLatin1(row.text)) << row.value;
    }
}

}  // namespace
