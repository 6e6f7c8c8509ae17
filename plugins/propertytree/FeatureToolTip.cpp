/*
 * Builds the HTML description of a feature from the values of its roles. The overload taking a
 * Feature wraps its data() in a reader function and passes that to the other overload, which does
 * the work. There a Reader turns role values into plain types, and the append functions add their
 * parts to one string in a fixed order: access, caching, type, selector. Since they write straight
 * behind each other, the line breaks between the parts depend on that order.
 */
#include "FeatureToolTip.h"

#include <QStringList>
#include <limits>

#include "liblumeyard/Feature.h"
#include "liblumeyard/FeatureRole.h"

using liblumeyard::FeatureRole;

namespace {

// Typed access to the roles. An invalid QVariant converts to 0, an empty string or an empty list,
// so a missing role takes the same path as a zero or empty one.
class Reader {
public:
    explicit Reader(const FeatureRoleReader& read) : read_(read) {}

    QVariant raw(FeatureRole role) const { return read_(static_cast<int>(role)); }
    int integer(FeatureRole role) const { return raw(role).toInt(); }
    qint64 longInteger(FeatureRole role) const { return raw(role).toLongLong(); }
    QString text(FeatureRole role) const { return raw(role).toString(); }
    QStringList list(FeatureRole role) const { return raw(role).toStringList(); }

private:
    // A reference, not a copy: the reader function must outlive this object, as it does within
    // featureToolTip.
    const FeatureRoleReader& read_;
};

// Keeps text that comes from the feature from being read as markup: "a < b" becomes "a &lt; b".
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString accessText(int status)
{
    switch (status) {
        case 0:
            return QStringLiteral("Not-Implemented");
        case 1:
            return QStringLiteral("Not-Available");
        case 2:
            return QStringLiteral("Write-only");
        case 3:
            return QStringLiteral("Read-only");
        case 4:
            return QStringLiteral("Read-Write");
        default:
            return {};
    }
}

void appendAccess(QString& html, const Reader& feature)
{
    html += QStringLiteral("Current access: <b>%1</b>").arg(accessText(feature.integer(FeatureRole::AccessStatusRole)));
}

// Writes something for caching mode 0 only. The line break belongs to the message, so other modes
// leave no blank line before the type.
void appendCaching(QString& html, const Reader& feature)
{
    if (feature.integer(FeatureRole::CachingModeRole) != 0) {
        return;
    }
    const qint64 polling = feature.longInteger(FeatureRole::PollingTimeRole);
    if (polling <= 0) {
        html += QStringLiteral("This feature is not cached, the polling time is not defined.");
    } else {
        html += QStringLiteral("This feature is not cached, the polling time = %1 milliseconds.").arg(polling);
    }
    html += QStringLiteral("<br>");
}

void appendIntegerInfo(QString& html, const Reader& feature)
{
    QString minimum = feature.text(FeatureRole::MinimumRole);
    QString maximum = feature.text(FeatureRole::MaximumRole);
    const QString increment = feature.text(FeatureRole::IncrementRole);
    bool ok = false;
    // A maximum that does not fit 32 bits makes toUInt fail and stays as it is for the 64-bit
    // check below. 4294967295 becomes "UINT32_MAX", which that later check no longer matches.
    if (maximum.toUInt(&ok) == std::numeric_limits<quint32>::max() && ok) {
        maximum = QStringLiteral("UINT32_MAX");
    }
    if (minimum == QString::number(std::numeric_limits<qint64>::min())) {
        minimum = QStringLiteral("INT64_MIN");
    }
    if (maximum == QString::number(std::numeric_limits<qint64>::max())) {
        maximum = QStringLiteral("INT64_MAX");
    }
    html += QStringLiteral("Type: integer, min = %1, max = %2, increment = %3")
                .arg(escaped(minimum), escaped(maximum), escaped(increment));
}

void appendFloatInfo(QString& html, const Reader& feature)
{
    const int precision = feature.integer(FeatureRole::DisplayPrecisionRole);
    // The bounds and the increment share the feature's display precision. The result is a
    // formatted number, so it is not escaped.
    auto number = [&](FeatureRole role) { return featuretooltip::floatText(feature.raw(role).toDouble(), precision); };
    html += QStringLiteral("Type: float, min = %1, max = %2, increment = %3")
                .arg(number(FeatureRole::MinimumRole), number(FeatureRole::MaximumRole),
                     number(FeatureRole::IncrementRole));
}

void appendEntries(QString& html, const Reader& feature)
{
    const QStringList symbolics = feature.list(FeatureRole::EntrySymbolicsRole);
    const QStringList names = feature.list(FeatureRole::EntryDisplayNamesRole);
    const QStringList descriptions = feature.list(FeatureRole::EntryDescriptionsRole);
    html += QStringLiteral("<b>Values:</b><ul>");
    // The symbolic names set the number of entries, which keeps at(i) in range; surplus display
    // names or descriptions are not shown.
    for (int i = 0; i < symbolics.size(); ++i) {
        // Shorter lists than the symbolic one leave their places empty.
        html += QStringLiteral("<li><b>%1</b> (%2): %3</li>")
                    .arg(escaped(names.value(i)), escaped(symbolics.at(i)), escaped(descriptions.value(i)));
    }
    html += QStringLiteral("</ul>");
}

// Types without a case add nothing, so the text goes straight on to the selector.
void appendTypeInfo(QString& html, const Reader& feature)
{
    switch (feature.integer(FeatureRole::TypeRole)) {
        case 0:
            appendIntegerInfo(html, feature);
            break;
        case 1:
            html += QStringLiteral("Type: boolean");
            break;
        case 2:
            html += QStringLiteral("Type: command");
            break;
        case 3:
            appendFloatInfo(html, feature);
            break;
        case 4:
        case 5: {
            const int length = feature.integer(FeatureRole::LengthRole);
            // Status 3 is the one accessText calls "Read-only"; with the others the length is
            // given as a maximum.
            html += feature.integer(FeatureRole::AccessStatusRole) == 3
                        ? QStringLiteral("Type: string, length = %1").arg(length)
                        : QStringLiteral("Type: string, max length = %1").arg(length);
            break;
        }
        case 7:
            html += QStringLiteral("Type: enumeration<br>");
            appendEntries(html, feature);
            break;
        default:
            break;
    }
}

// Starts with its own line break because the type text before it does not end with one. An empty
// or missing selector map adds nothing.
void appendSelectedBy(QString& html, const Reader& feature)
{
    const QVariantMap selector = feature.raw(FeatureRole::SelectedByRole).toMap();
    if (selector.isEmpty()) {
        return;
    }
    html += QStringLiteral("<br>This feature is selected by <b>%1</b>")
                .arg(escaped(selector.value(QStringLiteral("Name")).toString()));
}

}  // namespace

namespace featuretooltip {
// A negative precision counts as 0. At precision 3, 2.5 goes from "2.500" to "2.5", and 3 from
// "3.000" through "3." to "3".
QString floatText(double value, int precision)
{
    QString text = QString::number(value, 'f', qMax(0, precision));
    // Without a point the zeros are significant: 100 at precision 0 must not shrink to "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}
}  // namespace featuretooltip

QString featureToolTip(const FeatureRoleReader& read)
{
    const Reader feature(read);
    QString html = QStringLiteral("<html>");
    // Passing both texts to one arg call substitutes them in a single pass, so a "%2" inside a
    // name is left alone. Chained calls would replace it.
    html += QStringLiteral("<b>%1</b>: %2")
                .arg(escaped(feature.text(FeatureRole::NameRole)), escaped(feature.text(FeatureRole::DescriptionRole)));
    html += QStringLiteral("<br><br>");
    appendAccess(html, feature);
    html += QStringLiteral("<br>");
    appendCaching(html, feature);
    appendTypeInfo(html, feature);
    appendSelectedBy(html, feature);
    html += QStringLiteral("</html>");
    return html;
}

QString featureToolTip(const liblumeyard::Feature& feature)
{
    // The lambda refers to the feature without copying it, which is enough because the reader is
    // used only during this call.
    return featureToolTip([&feature](int role) { return feature.data(role); });
}
