#include "framework/SettingsFile.h"

#include <QMetaType>
#include <QVector>
#include <cctype>

namespace {

// A character the toolkit's reader might decode otherwise: a byte of a multi-byte sequence
// or a malformed escape.
constexpr uint kUnsure = 0xffffffffu;
constexpr int kTypeEnd = 13;  // "@Variant(" and the four bytes of the type id

// One entry of the file: a line with the lines that escaped line ends join to it.
struct Span {
    int begin = 0;
    int end = 0;
};

QVector<Span> logicalLines(const QByteArray& text)
{
    QVector<Span> lines;
    int begin = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool crlf = i + 1 < text.size() && text[i + 1] == '\n';
        if (c == '\\' && i + 1 < text.size()) {
            ++i;
            i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 1 : 0;
        } else if (c == '\n' || c == '\r') {
            i += c == '\r' && crlf ? 1 : 0;
            lines.push_back({begin, i + 1});
            begin = i + 1;
        }
    }
    if (begin < text.size()) {
        lines.push_back({begin, static_cast<int>(text.size())});
    }
    return lines;
}

int hexDigit(char c)
{
    return QByteArrayLiteral("0123456789abcdef").indexOf(static_cast<char>(std::tolower(static_cast<uchar>(c))));
}

// The escape at `at` (just past the backslash) as the toolkit's reader resolves it; moves
// `at` past it. None for an escaped line end, which only joins lines.
QVector<uint> escape(const QByteArray& v, int& at)
{
    const char e = v[at++];
    static const QByteArray named = QByteArrayLiteral("abfnrtv");
    static const char controls[] = "\a\b\f\n\r\t\v";
    if (const int index = named.indexOf(e); index >= 0) {
        return {static_cast<uint>(controls[index])};
    }
    if (e == '\n' || e == '\r') {
        at += e == '\r' && at < v.size() && v[at] == '\n' ? 1 : 0;
        return {};
    }
    if (e == 'x') {
        uint value = 0;
        int digits = 0;
        for (; at < v.size() && hexDigit(v[at]) >= 0; ++at, ++digits) {
            value = digits < 8 ? value * 16 + static_cast<uint>(hexDigit(v[at])) : kUnsure;
        }
        return {digits == 0 ? kUnsure : value};
    }
    if (e >= '0' && e <= '7') {
        uint value = static_cast<uint>(e - '0');
        int digits = 1;
        for (; at < v.size() && v[at] >= '0' && v[at] <= '7'; ++at, ++digits) {
            value = digits < 10 ? value * 8 + static_cast<uint>(v[at] - '0') : kUnsure;
        }
        return {value};
    }
    return {static_cast<uchar>(e) < 0x80 ? static_cast<uchar>(e) : kUnsure};
}

// The value's elements as the toolkit's reader splits them (at commas outside quotes, blanks
// before an element skipped) and resolves their escapes.
QVector<QVector<uint>> elements(const QByteArray& v)
{
    QVector<QVector<uint>> split(1);
    bool quoted = false;
    for (int at = 0; at < v.size();) {
        const char c = v[at];
        QVector<uint>& element = split.last();
        if (c == '"') {
            quoted = !quoted;
            ++at;
        } else if (c == ',' && !quoted) {
            split.push_back({});
            ++at;
        } else if ((c == ' ' || c == '\t') && !quoted && element.isEmpty()) {
            ++at;
        } else if (c == '\\' && at + 1 < v.size()) {
            ++at;
            element += escape(v, at);
        } else {
            ++at;
            element.push_back(static_cast<uchar>(c) < 0x80 ? static_cast<uchar>(c) : kUnsure);
        }
    }
    return split;
}

bool startsSerialised(const QVector<uint>& head)
{
    static const char prefix[] = "@Variant(";
    for (int i = 0; i < 9; ++i) {
        if (i >= head.size() || head[i] != static_cast<uchar>(prefix[i])) {
            return false;
        }
    }
    return true;
}

// The bytes of a serialised value as the toolkit's reader hands them to its data stream: past
// the prefix, up to the closing parenthesis; false when a character is not one byte.
bool serialisedBytes(const QVector<uint>& element, QByteArray* bytes)
{
    if (element.size() < kTypeEnd + 1 || element.last() != static_cast<uint>(')')) {
        return false;
    }
    for (int i = 9; i < element.size() - 1; ++i) {
        if (element[i] > 0xff) {
            return false;
        }
        bytes->push_back(static_cast<char>(element[i]));
    }
    return true;
}

// Reads the big-endian fields of a serialised value without trusting any count in it.
class Bytes {
public:
    explicit Bytes(const QByteArray& bytes) : bytes_(bytes) {}
    bool take(int count)
    {
        ok_ = ok_ && count >= 0 && count <= bytes_.size() - at_;
        at_ += ok_ ? count : 0;
        return ok_;
    }
    quint32 number()
    {
        quint32 value = 0;
        for (int i = 0; i < 4 && take(1); ++i) {
            value = value << 8 | static_cast<uchar>(bytes_[at_ - 1]);
        }
        return value;
    }
    int left() const { return static_cast<int>(bytes_.size()) - at_; }
    bool ok() const { return ok_; }

private:
    const QByteArray& bytes_;
    int at_ = 0;
    bool ok_ = true;
};

// One element of a list: a number, a truth value or a text, the kinds whose readers take
// fixed fields or a length that is checked here against what follows.
bool listElementFits(Bytes& in)
{
    switch (in.number()) {
        case QMetaType::Bool:
            return in.take(1);
        case QMetaType::Int:
        case QMetaType::UInt:
            return in.take(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return in.take(8);
        case QMetaType::QString: {
            const quint32 length = in.number();
            return length == 0xffffffffu ||
                   (length % 2 == 0 && length <= static_cast<quint32>(in.left()) && in.take(static_cast<int>(length)));
        }
        default:
            return false;
    }
}

// A list of variants, as the toolkit writes a list of one element; its reader reserves room
// for as many elements as the count says before it reads one.
bool listFits(Bytes& in)
{
    constexpr int kSmallestElement = 5;
    const quint32 count = in.number();
    if (!in.ok() || count > static_cast<quint32>(in.left() / kSmallestElement)) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        if (!listElementFits(in)) {
            return false;
        }
    }
    return in.ok() && in.left() == 0;
}

// Colours and fonts, whose readers take only fixed fields and strings, and lists of numbers
// and texts: the serialised values this program writes.
bool serialisedValueAllowed(const QVector<uint>& element)
{
    QByteArray bytes;
    if (!serialisedBytes(element, &bytes)) {
        return false;
    }
    Bytes in(bytes);
    const quint32 type = in.number();
    return type == QMetaType::QColor || type == QMetaType::QFont || (type == QMetaType::QVariantList && listFits(in));
}

// Where the value starts: past the first '=' that no backslash escapes; -1 without one.
int valueStart(const QByteArray& line)
{
    for (int i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '=') {
            return i + 1;
        }
    }
    return -1;
}

bool safe(const QByteArray& line)
{
    const int start = valueStart(line);
    if (start < 0) {
        return true;
    }
    QByteArray value = line.mid(start);
    // The reader ends a value at its line end; blanks behind it are left to it as well.
    while (!value.isEmpty() && std::isspace(static_cast<uchar>(value.back())) != 0) {
        value.chop(1);
    }
    for (const QVector<uint>& element : elements(value)) {
        if (startsSerialised(element) && !serialisedValueAllowed(element)) {
            return false;
        }
    }
    return true;
}

// The group a section line opens, as the toolkit's reader names it: "General" holds the keys of
// no group. False for a line that opens none.
bool opensGroup(const QByteArray& line, QString* group)
{
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith('[')) {
        return false;
    }
    const int end = trimmed.indexOf(']');
    const QByteArray name = trimmed.mid(1, end < 0 ? -1 : end - 1).trimmed();
    *group = name.compare("general", Qt::CaseInsensitive) == 0 ? QString() : QString::fromUtf8(name);
    return true;
}

}  // namespace

namespace settingsfile {

QByteArray withoutUnsafeValues(const QByteArray& text, QStringList* dropped)
{
    QByteArray kept;
    kept.reserve(text.size());
    QString group;
    for (const Span& span : logicalLines(text)) {
        const QByteArray line = text.mid(span.begin, span.end - span.begin);
        if (opensGroup(line, &group) || safe(line)) {
            kept += line;
        } else if (dropped != nullptr) {
            const QString key = QString::fromUtf8(line.left(valueStart(line) - 1).trimmed());
            *dropped << (group.isEmpty() ? key : group + QLatin1Char('/') + key);
        }
    }
    return kept;
}

}  // namespace settingsfile
