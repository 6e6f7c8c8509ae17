#include "framework/ViewStates.h"

#include <QDataStream>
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

bool readRect(StateReader& in)
{
    const qint32 left = in.integer(-kMaxCoordinate, kMaxCoordinate);
    const qint32 top = in.integer(-kMaxCoordinate, kMaxCoordinate);
    const qint32 right = in.integer(-kMaxCoordinate, kMaxCoordinate);
    const qint32 bottom = in.integer(-kMaxCoordinate, kMaxCoordinate);
    // A null rectangle (right = left - 1) stands for "none".
    return in.ok() && right >= left - 1 && bottom >= top - 1;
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
    in.expect(0x1D9D0CB);
    const quint16 major = in.word();
    in.word();
    in.require(major >= 1 && major <= 3);
    in.require(readRect(in));
    in.require(readRect(in));
    in.integer(-1, 255);
    in.flag();
    in.flag();
    if (major >= 2) {
        in.integer(0, kMaxCoordinate);
    }
    if (major >= 3) {
        in.require(readRect(in));
    }
    return in.atEnd();
}

}  // namespace viewstates
