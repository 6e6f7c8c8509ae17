#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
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
