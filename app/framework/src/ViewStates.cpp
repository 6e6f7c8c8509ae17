#include "framework/ViewStates.h"

#include <QDataStream>
#include <QIODevice>
#include <QRect>
#include <QString>
#include <QVector>
#include <algorithm>
#include <limits>

namespace {

constexpr qint32 kStateMarker = 0xff;
// The largest section size a header can hold.
constexpr qint32 kMaxSectionSize = 1048575;
// Far beyond any desktop, near enough to keep sums and sizes in range.
constexpr qint32 kMaxCoordinate = 1 << 20;
constexpr int kResizeModes = 4;
constexpr qint32 kAlignmentMask =
    static_cast<qint32>(Qt::AlignHorizontal_Mask) | static_cast<qint32>(Qt::AlignVertical_Mask);

// Reads the fields of a state one by one and remembers whether every one was in range. Counts
// are checked against the expected number before anything is allocated for them.
class StateReader {
public:
    explicit StateReader(const QByteArray& state) : stream_(state) {}

    bool ok() const { return ok_ && stream_.status() == QDataStream::Ok; }
    bool atEnd() const { return ok() && stream_.atEnd(); }

    qint32 integer(qint32 minimum, qint32 maximum)
    {
        qint32 value = 0;
        stream_ >> value;
        require(value >= minimum && value <= maximum);
        return value;
    }
    void expect(qint32 value) { integer(value, value); }
    bool flag()
    {
        quint8 value = 0;
        stream_ >> value;
        require(value <= 1);
        return value != 0;
    }
    quint8 byte()
    {
        quint8 value = 0;
        stream_ >> value;
        return value;
    }
    quint16 word()
    {
        quint16 value = 0;
        stream_ >> value;
        return value;
    }
    // Any value: a field the reader passes over.
    void skip()
    {
        qint32 value = 0;
        stream_ >> value;
    }
    void text(int maximumLength)
    {
        QString value;
        stream_ >> value;
        require(value.size() <= maximumLength);
    }
    // A count that must be one of two values.
    qint32 count(qint32 either, qint32 other)
    {
        const qint32 value = integer(0, std::max(either, other));
        require(value == either || value == other);
        return value;
    }
    void require(bool condition) { ok_ = ok_ && condition; }

private:
    QDataStream stream_;
    bool ok_ = true;
};

// A permutation of 0 .. n-1, or nothing.
QVector<qint32> readPermutation(StateReader& in, int n)
{
    const qint32 size = in.count(0, n);
    QVector<qint32> indices;
    QVector<bool> seen(in.ok() ? size : 0, false);
    for (qint32 i = 0; in.ok() && i < size; ++i) {
        const qint32 index = in.integer(0, n - 1);
        if (in.ok()) {
            in.require(!seen[index]);
            seen[index] = true;
            indices << index;
        }
    }
    return indices;
}

void readHiddenSections(StateReader& in, int n)
{
    const qint32 bits = in.count(0, n);
    for (qint32 i = 0; in.ok() && i < (bits + 7) / 8; ++i) {
        in.byte();
    }
    const qint32 hidden = in.integer(0, n);
    QVector<bool> seen(in.ok() ? n : 0, false);
    for (qint32 i = 0; in.ok() && i < hidden; ++i) {
        const qint32 logical = in.integer(0, n - 1);
        in.integer(0, kMaxSectionSize);
        if (in.ok()) {
            in.require(!seen[logical]);
            seen[logical] = true;
        }
    }
}

// `unknownAllowed`: the toolkit's own mark of a normal geometry it has not learnt yet, the
// rectangle at 0,0 of size -1 by -1, which a maximised window gets when the layout resizes it.
bool readRect(StateReader& in, bool unknownAllowed = false)
{
    const qint32 left = in.integer(-kMaxCoordinate, kMaxCoordinate);
    const qint32 top = in.integer(-kMaxCoordinate, kMaxCoordinate);
    const qint32 right = in.integer(-kMaxCoordinate, kMaxCoordinate);
    const qint32 bottom = in.integer(-kMaxCoordinate, kMaxCoordinate);
    if (unknownAllowed && left == 0 && top == 0 && right == -2 && bottom == -2) {
        return in.ok();
    }
    // A null rectangle (right = left - 1) stands for "none".
    return in.ok() && right >= left - 1 && bottom >= top - 1;
}

constexpr qint32 kGeometryMarker = 0x1D9D0CB;
// The normal geometry follows the marker, the two version words and the frame geometry.
constexpr int kNormalGeometryOffset = 4 + 2 + 2 + 16;

// The markers and flags of the main window layout; its reader indexes a fixed table of dock
// areas with the area number it reads, recurses once per nested sequence and loops as often as
// a count says, so each of these is bounded here.
constexpr quint8 kToolBarsMarker = 0xfc;
constexpr quint8 kDocksMarker = 0xfd;
constexpr quint8 kFloatingTabsMarker = 0xf9;
constexpr quint8 kSequenceMarker = 0xfc;
constexpr quint8 kTabsMarker = 0xfa;
constexpr quint8 kWidgetMarker = 0xfb;
constexpr quint8 kFloatingFlag = 2;
constexpr quint8 kItemFlags = 3;
constexpr qint32 kDockAreas = 4;
constexpr qint32 kMaxLayoutItems = 256;
constexpr int kMaxNesting = 8;
constexpr int kMaxNameLength = 1024;

// A dock layout and what it holds, nested layouts included, with one budget of items for the
// whole state.
class DockLayoutReader {
public:
    explicit DockLayoutReader(StateReader& in) : in_(in) {}

    void layout(int depth)
    {
        in_.require(depth < kMaxNesting);
        charge(1);
        const quint8 marker = in_.byte();
        in_.require(marker == kSequenceMarker || marker == kTabsMarker);
        const qint32 current = marker == kTabsMarker ? in_.integer(-1, kMaxLayoutItems) : -1;
        const quint8 orientation = in_.byte();
        in_.require(orientation == Qt::Horizontal || orientation == Qt::Vertical);
        const qint32 count = itemCount();
        in_.require(current < count);
        for (qint32 i = 0; in_.ok() && i < count; ++i) {
            item(depth);
        }
    }

private:
    qint32 itemCount()
    {
        const qint32 count = in_.integer(0, kMaxLayoutItems);
        charge(count);
        return count;
    }

    void charge(qint32 items)
    {
        items_ += in_.ok() ? items : 0;
        in_.require(items_ <= kMaxLayoutItems);
    }

    void item(int depth)
    {
        const quint8 marker = in_.byte();
        if (marker == kWidgetMarker) {
            in_.text(kMaxNameLength);
            const quint8 flags = in_.byte();
            in_.require(flags <= kItemFlags);
            if ((flags & kFloatingFlag) != 0) {
                floatingGeometry();
            } else {
                placeInLayout();
            }
        } else {
            in_.require(marker == kSequenceMarker);
            placeInLayout();
            layout(depth + 1);
        }
    }

    void placeInLayout()
    {
        in_.integer(-1, kMaxCoordinate);
        in_.integer(-1, kMaxCoordinate);
        // The minimum and maximum sizes written beside them are not read back.
        in_.skip();
        in_.skip();
    }

    void floatingGeometry()
    {
        in_.integer(-kMaxCoordinate, kMaxCoordinate);
        in_.integer(-kMaxCoordinate, kMaxCoordinate);
        in_.integer(0, kMaxCoordinate);
        in_.integer(0, kMaxCoordinate);
    }

    StateReader& in_;
    qint32 items_ = 0;
};

void readDockAreas(StateReader& in, DockLayoutReader& docks)
{
    const qint32 areas = in.integer(0, kDockAreas);
    qint32 previous = -1;
    // The areas come in ascending order, each once.
    for (qint32 i = 0; in.ok() && i < areas; ++i) {
        previous = in.integer(previous + 1, kDockAreas - 1);
        in.integer(-1, kMaxCoordinate);
        in.integer(-1, kMaxCoordinate);
        docks.layout(0);
    }
    in.integer(-1, kMaxCoordinate);
    in.integer(-1, kMaxCoordinate);
    for (int corner = 0; corner < 4; ++corner) {
        const qint32 area = in.integer(Qt::LeftDockWidgetArea, Qt::BottomDockWidgetArea);
        in.require(area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea || area == Qt::TopDockWidgetArea ||
                   area == Qt::BottomDockWidgetArea);
    }
}

void readToolBars(StateReader& in)
{
    const qint32 lines = in.integer(0, kMaxLayoutItems);
    qint32 items = 0;
    for (qint32 line = 0; in.ok() && line < lines; ++line) {
        in.integer(0, kDockAreas - 1);
        // A line break the user set stays as an empty line.
        const qint32 count = in.integer(0, kMaxLayoutItems);
        items += in.ok() ? 1 + count : 0;
        in.require(items <= kMaxLayoutItems);
        for (qint32 i = 0; in.ok() && i < count; ++i) {
            in.text(kMaxNameLength);
            // Shown, and vertical when floating.
            in.require(in.byte() <= 3);
            in.integer(-kMaxCoordinate, kMaxCoordinate);
            in.integer(-1, kMaxCoordinate);
            // The geometry, packed into 16-bit fields that any value fits.
            in.skip();
            in.skip();
        }
    }
}

}  // namespace

namespace viewstates {

bool headerStateFits(const QByteArray& state, int sections, Qt::Orientation orientation)
{
    if (sections < 0 || sections > kMaxSectionSize) {
        return false;
    }
    StateReader in(state);
    in.expect(kStateMarker);
    in.expect(0);
    in.expect(orientation);
    in.integer(Qt::AscendingOrder, Qt::DescendingOrder);
    in.integer(-1, sections - 1);
    in.flag();
    const QVector<qint32> visual = readPermutation(in, sections);
    const QVector<qint32> logical = readPermutation(in, sections);
    in.require(visual.size() == logical.size());
    for (int i = 0; in.ok() && i < visual.size(); ++i) {
        in.require(logical[visual[i]] == i);
    }
    readHiddenSections(in, sections);
    const qint32 length = in.integer(0, std::numeric_limits<qint32>::max());
    in.expect(sections);
    for (int i = 0; i < 5; ++i) {
        in.flag();
    }
    in.integer(0, sections);
    in.integer(0, sections);
    in.integer(0, kMaxSectionSize);
    in.integer(-1, kMaxSectionSize);
    const qint32 alignment = in.integer(0, kAlignmentMask);
    in.require((alignment & ~kAlignmentMask) == 0);
    in.integer(0, kResizeModes - 1);
    in.expect(sections);
    qint64 total = 0;
    for (int i = 0; in.ok() && i < sections; ++i) {
        total += in.integer(0, kMaxSectionSize);
        in.expect(1);
        in.integer(0, kResizeModes - 1);
    }
    in.require(total == length);
    in.integer(-1, std::numeric_limits<qint32>::max());
    in.flag();
    in.integer(0, kMaxSectionSize);
    return in.atEnd();
}

bool splitterStateFits(const QByteArray& state, int widgets, Qt::Orientation orientation)
{
    if (widgets < 0) {
        return false;
    }
    StateReader in(state);
    in.expect(kStateMarker);
    in.integer(0, 1);
    in.expect(widgets);
    for (int i = 0; in.ok() && i < widgets; ++i) {
        in.integer(-1, kMaxCoordinate);
    }
    in.flag();
    in.integer(-1, 1000);
    in.flag();
    in.expect(orientation);
    in.flag();
    return in.atEnd();
}

bool geometryFits(const QByteArray& geometry)
{
    StateReader in(geometry);
    in.expect(kGeometryMarker);
    const quint16 major = in.word();
    in.word();
    in.require(major >= 1 && major <= 3);
    in.require(readRect(in));
    in.require(readRect(in, true));
    in.integer(-1, 255);
    // Each flag is the window state's own bit, as the toolkit masks it out of the state.
    for (const quint8 bit : {quint8(Qt::WindowMaximized), quint8(Qt::WindowFullScreen)}) {
        const quint8 value = in.byte();
        in.require(value == 0 || value == bit);
    }
    if (major >= 2) {
        in.integer(0, kMaxCoordinate);
    }
    if (major >= 3) {
        in.require(readRect(in));
    }
    return in.atEnd();
}

QRect normalGeometryOf(const QByteArray& geometry)
{
    if (!geometryFits(geometry)) {
        return {};
    }
    QDataStream in(geometry);
    in.device()->seek(kNormalGeometryOffset);
    QRect normal;
    in >> normal;
    return normal;
}

QByteArray withNormalGeometry(const QByteArray& geometry, const QRect& normal)
{
    if (!geometryFits(geometry) || !normal.isValid()) {
        return geometry;
    }
    QByteArray changed = geometry;
    QDataStream out(&changed, QIODevice::WriteOnly);
    out.device()->seek(kNormalGeometryOffset);
    out << normal;
    return changed;
}

bool mainWindowStateFits(const QByteArray& state, int version)
{
    StateReader in(state);
    in.expect(kStateMarker);
    in.expect(version);
    // The toolkit writes the dock areas, any floating tab groups, then the tool bars; a state
    // with a part missing is not one it wrote.
    in.require(in.byte() == kDocksMarker);
    DockLayoutReader docks(in);
    readDockAreas(in, docks);
    quint8 marker = in.byte();
    while (in.ok() && marker == kFloatingTabsMarker) {
        in.require(readRect(in));
        docks.layout(0);
        marker = in.byte();
    }
    in.require(marker == kToolBarsMarker);
    readToolBars(in);
    return in.atEnd();
}

}  // namespace viewstates
