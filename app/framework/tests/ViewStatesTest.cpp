#include <QApplication>
#include <QDataStream>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "framework/ViewStates.h"

namespace {

// A header state as this toolkit writes it for `sections` sections: a default one, or one
// with a moved and a hidden section and a sort indicator.
QByteArray headerState(int sections, bool changed)
{
    QStandardItemModel model(2, sections);
    QTreeView view;
    view.setModel(&model);
    if (changed) {
        view.header()->moveSection(0, sections - 1);
        view.header()->hideSection(1);
        view.header()->setSortIndicatorShown(true);
        view.header()->setSortIndicator(1, Qt::AscendingOrder);
    }
    return view.header()->saveState();
}

QByteArray withInt(QByteArray state, int offset, qint32 value)
{
    for (int i = 0; i < 4; ++i) {
        state[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    }
    return state;
}

// Every shorter prefix and the state with a byte more: none is what the toolkit writes.
void expectCutAndLongerRefused(const QByteArray& state, const std::function<bool(const QByteArray&)>& fits)
{
    for (int size = 0; size < state.size(); ++size) {
        EXPECT_FALSE(fits(state.left(size))) << size << " of " << state.size() << " bytes";
    }
    EXPECT_FALSE(fits(state + '\0'));
}

TEST(ViewStates, HeaderStatesTheToolkitWritesAreTakenForTheirOwnHeaderOnly)
{
    for (const bool changed : {false, true}) {
        const QByteArray state = headerState(3, changed);
        EXPECT_TRUE(viewstates::headerStateFits(state, 3, Qt::Horizontal)) << changed;
        EXPECT_FALSE(viewstates::headerStateFits(state, 2, Qt::Horizontal)) << changed;
        EXPECT_FALSE(viewstates::headerStateFits(state, 4, Qt::Horizontal)) << changed;
        EXPECT_FALSE(viewstates::headerStateFits(state, 3, Qt::Vertical)) << changed;
        expectCutAndLongerRefused(
            state, [](const QByteArray& s) { return viewstates::headerStateFits(s, 3, Qt::Horizontal); });
        QStandardItemModel model(2, 3);
        QTreeView view;
        view.setModel(&model);
        EXPECT_TRUE(view.header()->restoreState(state));
    }
}

TEST(ViewStates, DamagedHeaderStatesAreRefused)
{
    const QByteArray plain = headerState(2, false);
    const QByteArray changed = headerState(2, true);
    // Offsets in the state of two sections without moved or hidden ones: the visual index list
    // at 21, the hidden bits at 29; with them, the first visual index at 25.
    const QByteArray cases[] = {
        // A thousand hidden bits for two sections: restoring it crashes the toolkit.
        plain.left(29) + QByteArray::fromHex("000003e8") + QByteArray(125, '\xff') + plain.mid(33),
        // A list count of a thousand million: restoring it allocates without bound.
        withInt(plain, 21, 1000000000),
        withInt(changed, 25, 7),
        withInt(changed, 25, -1),
        withInt(plain, 0, 0xfe),
        withInt(plain, 4, 1),
        withInt(plain, 12, 5),
    };
    for (const QByteArray& state : cases) {
        EXPECT_FALSE(viewstates::headerStateFits(state, 2, Qt::Horizontal)) << state.toHex().toStdString();
    }
}

TEST(ViewStates, SplitterStatesAndGeometriesTheToolkitWritesAreTaken)
{
    QSplitter splitter(Qt::Vertical);
    splitter.addWidget(new QLabel("a"));
    splitter.addWidget(new QLabel("b"));
    splitter.resize(200, 300);
    splitter.show();
    QApplication::processEvents();
    const QByteArray state = splitter.saveState();
    EXPECT_TRUE(viewstates::splitterStateFits(state, 2, Qt::Vertical));
    EXPECT_FALSE(viewstates::splitterStateFits(state, 3, Qt::Vertical));
    EXPECT_FALSE(viewstates::splitterStateFits(state, 2, Qt::Horizontal));
    EXPECT_FALSE(viewstates::splitterStateFits(withInt(state, 8, 1000000000), 2, Qt::Vertical));
    expectCutAndLongerRefused(state,
                              [](const QByteArray& s) { return viewstates::splitterStateFits(s, 2, Qt::Vertical); });

    const QByteArray geometry = splitter.saveGeometry();
    EXPECT_TRUE(viewstates::geometryFits(geometry));
    EXPECT_FALSE(viewstates::geometryFits(withInt(geometry, 0, 0x1D9D0CC)));
    // A frame rectangle far beyond any desktop.
    EXPECT_FALSE(viewstates::geometryFits(withInt(geometry, 16, 0x7fffffff)));
    expectCutAndLongerRefused(geometry, viewstates::geometryFits);
}

// A main window with the dock widgets and tool bars the states below name.
struct Window {
    explicit Window(bool arranged)
    {
        window.setCentralWidget(new QLabel(QStringLiteral("image")));
        for (const char* name : {"properties", "modules", "log", "histogram"}) {
            auto* dock = new QDockWidget(QString::fromLatin1(name), &window);
            dock->setObjectName(QString::fromLatin1(name));
            dock->setWidget(new QLabel(QString::fromLatin1(name)));
            docks << dock;
        }
        for (const char* name : {"save", "annotations"}) {
            auto* bar = new QToolBar(QString::fromLatin1(name), &window);
            bar->setObjectName(QString::fromLatin1(name));
            bar->addAction(QString::fromLatin1(name));
            bars << bar;
        }
        window.addDockWidget(Qt::LeftDockWidgetArea, docks[0]);
        window.addDockWidget(Qt::LeftDockWidgetArea, docks[1]);
        window.addDockWidget(Qt::BottomDockWidgetArea, docks[2]);
        window.addDockWidget(Qt::RightDockWidgetArea, docks[3]);
        window.addToolBar(Qt::TopToolBarArea, bars[0]);
        window.addToolBar(Qt::TopToolBarArea, bars[1]);
        if (arranged) {
            // Tabs, a nested split, a floating and a hidden dock widget, a second tool bar line.
            window.tabifyDockWidget(docks[0], docks[1]);
            window.splitDockWidget(docks[0], docks[3], Qt::Horizontal);
            docks[2]->setFloating(true);
            docks[3]->hide();
            window.addToolBarBreak(Qt::TopToolBarArea);
            window.addToolBar(Qt::LeftToolBarArea, bars[1]);
        }
        window.resize(800, 600);
        window.show();
        QApplication::processEvents();
    }
    QMainWindow window;
    QList<QDockWidget*> docks;
    QList<QToolBar*> bars;
};

// A layout state written field by field: one dock area holding `dock` inside `nesting`
// nested sequences, one tool bar. The knobs make the damaged variants.
struct LayoutState {
    qint32 version = 0;
    qint32 areas = 1;
    qint32 area = 0;
    quint8 orientation = Qt::Vertical;
    qint32 items = 1;
    int nesting = 0;
    quint8 flags = 1;
    QString dock = QStringLiteral("properties");
    qint32 corner = Qt::TopDockWidgetArea;
    qint32 toolBarLines = 1;
    qint32 toolBars = 1;
    QByteArray tail;

    QByteArray bytes() const
    {
        QByteArray state;
        QDataStream out(&state, QIODevice::WriteOnly);
        out << qint32(0xff) << version << quint8(0xfd) << areas;
        out << area << qint32(200) << qint32(500);
        for (int level = 0; level < nesting; ++level) {
            out << quint8(0xfc) << orientation << qint32(1) << quint8(0xfc) << qint32(0) << qint32(200) << qint32(0)
                << qint32(16777215);
        }
        out << quint8(0xfc) << orientation << items << quint8(0xfb) << dock << flags << qint32(0) << qint32(200)
            << qint32(0) << qint32(16777215);
        out << qint32(600) << qint32(500);
        out << corner << corner << qint32(Qt::BottomDockWidgetArea) << qint32(Qt::BottomDockWidgetArea);
        // The first line holds the tool bar, the others are empty (line breaks).
        out << quint8(0xfc) << toolBarLines;
        for (qint32 line = 0; line < std::min(toolBarLines, 1000); ++line) {
            out << qint32(2) << (line == 0 ? toolBars : 0);
            for (qint32 i = 0; line == 0 && i < std::min(toolBars, 1); ++i) {
                out << QStringLiteral("save") << quint8(1) << qint32(0) << qint32(-1) << quint32(0) << quint32(0);
            }
        }
        out.writeRawData(tail.constData(), tail.size());
        return state;
    }
};

TEST(ViewStates, MainWindowStatesTheToolkitWritesAreTaken)
{
    for (const bool arranged : {false, true}) {
        const QByteArray state = Window(arranged).window.saveState(0);
        EXPECT_TRUE(viewstates::mainWindowStateFits(state, 0)) << arranged << " " << state.toHex().toStdString();
        EXPECT_FALSE(viewstates::mainWindowStateFits(state, 1)) << arranged;
        expectCutAndLongerRefused(state, [](const QByteArray& s) { return viewstates::mainWindowStateFits(s, 0); });
        Window fresh(false);
        EXPECT_TRUE(fresh.window.restoreState(state, 0)) << arranged;
        EXPECT_EQ(fresh.docks[2]->isFloating(), arranged);
    }
    // The hand-written state is one the toolkit takes, so its damaged variants below differ
    // from a good state only in what each changes.
    for (const int nesting : {0, 2}) {
        LayoutState written;
        written.nesting = nesting;
        written.toolBarLines = 2;
        EXPECT_TRUE(viewstates::mainWindowStateFits(written.bytes(), 0)) << nesting;
        Window fresh(false);
        EXPECT_TRUE(fresh.window.restoreState(written.bytes(), 0)) << nesting;
    }
    // A dock widget this window lacks (a plug-in not loaded) keeps its place.
    LayoutState missing;
    missing.dock = QStringLiteral("gone");
    EXPECT_TRUE(viewstates::mainWindowStateFits(missing.bytes(), 0));
}

// The toolkit writes the window state's own flag bits into the geometry: 2 for maximised, 4 for
// full screen; a minimised window keeps the flags of the state it was minimised from.
TEST(ViewStates, GeometriesAndStatesOfEveryWindowStateAreTaken)
{
    const std::pair<const char*, Qt::WindowStates> states[] = {
        {"normal", Qt::WindowNoState},
        {"maximised", Qt::WindowMaximized},
        {"full screen", Qt::WindowFullScreen},
        {"minimised", Qt::WindowMinimized},
        {"minimised from maximised", Qt::WindowMinimized | Qt::WindowMaximized},
        {"minimised from full screen", Qt::WindowMinimized | Qt::WindowFullScreen},
    };
    constexpr int kMaximisedByte = 44;
    for (const auto& [name, state] : states) {
        Window shown(true);
        shown.window.setWindowState(state);
        QApplication::processEvents();
        const QByteArray geometry = shown.window.saveGeometry();
        const QByteArray layout = shown.window.saveState(0);
        EXPECT_TRUE(viewstates::geometryFits(geometry)) << name << " " << geometry.toHex().toStdString();
        EXPECT_TRUE(viewstates::mainWindowStateFits(layout, 0)) << name;
        expectCutAndLongerRefused(geometry, viewstates::geometryFits);
        Window fresh(false);
        EXPECT_TRUE(fresh.window.restoreGeometry(geometry)) << name;
        EXPECT_EQ(fresh.window.isMaximized(), state.testFlag(Qt::WindowMaximized)) << name;
        EXPECT_EQ(fresh.window.isFullScreen(), state.testFlag(Qt::WindowFullScreen)) << name;
        EXPECT_TRUE(fresh.window.restoreState(layout, 0)) << name;
        // A flag byte that is neither no flag nor its own bit was not written by the toolkit.
        for (const int offset : {kMaximisedByte, kMaximisedByte + 1}) {
            for (const char damaged : {'\x03', '\x06', '\xff'}) {
                QByteArray changed = geometry;
                changed[offset] = damaged;
                EXPECT_FALSE(viewstates::geometryFits(changed)) << name << " byte " << offset;
            }
        }
    }
}

TEST(ViewStates, DamagedMainWindowStatesAreRefused)
{
    const auto with = [](const std::function<void(LayoutState&)>& change) {
        LayoutState state;
        change(state);
        return state.bytes();
    };
    const std::pair<const char*, QByteArray> cases[] = {
        // The toolkit indexes its table of four dock areas with this number unchecked.
        {"dock area 4", with([](LayoutState& s) { s.area = 4; })},
        {"dock area -1", with([](LayoutState& s) { s.area = -1; })},
        {"five dock areas", with([](LayoutState& s) { s.areas = 5; })},
        {"version", with([](LayoutState& s) { s.version = 3; })},
        {"orientation", with([](LayoutState& s) { s.orientation = 3; })},
        {"item count", with([](LayoutState& s) { s.items = 1000000000; })},
        // Each nested sequence is one more level of the toolkit's recursion.
        {"nesting", with([](LayoutState& s) { s.nesting = 100; })},
        {"item flags", with([](LayoutState& s) { s.flags = 4; })},
        {"long name", with([](LayoutState& s) { s.dock = QString(2000, QLatin1Char('d')); })},
        {"corner", with([](LayoutState& s) { s.corner = 16; })},
        {"tool bar lines", with([](LayoutState& s) { s.toolBarLines = 1000000000; })},
        {"tool bar count", with([](LayoutState& s) { s.toolBars = 1000000000; })},
        {"tool bar line breaks beyond any window", with([](LayoutState& s) { s.toolBarLines = 300; })},
        {"second tool bar part", with([](LayoutState& s) { s.tail = QByteArray::fromHex("fc00000000"); })},
        {"unknown part", with([](LayoutState& s) { s.tail = QByteArray::fromHex("f0"); })},
        {"empty", QByteArray()},
    };
    for (const auto& [name, state] : cases) {
        EXPECT_FALSE(viewstates::mainWindowStateFits(state, 0)) << name;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
