// A user's sessions with the program on the simulated cameras, through its own widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolTip>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <limits>
#include <vector>
#include <framework/Settings.h>
#include <liblumeyard/Camera.h>
#include <windows/ImageScene.h>
#include <windows/ImageView.h>
#include <windows/WindowDialogs.h>

#include "ProgramFixture.h"

namespace endtoend {
namespace {

// The share of the patch's pixels that continue the simulated test pattern, a diagonal ramp
// rising by one per pixel to the right and down, in the green channel.
double rampShare(const QImage& image, const QRect& patch)
{
    // Two comparisons decide for each pixel. The step to the right must be 1 or 2, and the pixel
    // up and to the right, one column on and one row back, must hold the same level give or take
    // one. A flat area fails the first test, and a ramp in one direction only fails the second.
    int matching = 0;
    int total = 0;
    // The first row and the last column are left out because each step reads the row above and the
    // column to the right. A 40 by 40 patch therefore gives 39 times 39, or 1521, comparisons, and
    // none of them reads outside the patch.
    for (int y = patch.top() + 1; y <= patch.bottom(); ++y) {
        for (int x = patch.left(); x < patch.right(); ++x) {
            const int here = qGreen(image.pixel(x, y));
            // The ramp wraps from 255 to 0. Adding 256 before the modulo turns that step, 0 - 255,
            // into 1, so the wrap counts as a normal rise and the operand stays positive.
            const int right = (qGreen(image.pixel(x + 1, y)) - here + 256) % 256;
            const int diagonal = qAbs(qGreen(image.pixel(x + 1, y - 1)) - here);
            matching += (right >= 1 && right <= 2 && diagonal <= 1) ? 1 : 0;
            ++total;
        }
    }
    // A patch without inner pixels gives 0.0 instead of a division by zero, so a caller that waits
    // for a high share simply goes on waiting.
    return total == 0 ? 0.0 : double(matching) / total;
}

// What the sub-window's image view shows, at its centre.
double shownRampShare(CameraSubWindow* sub)
{
    // Grabbing the viewport renders what is on the screen, zoom included. The ramp is recognised
    // only if one image pixel covers one screen pixel, so the callers trigger the normal size zoom
    // first.
    const QImage shown = sub->content()->imageView()->viewport()->grab().toImage();
    const QRect patch(shown.width() / 2 - 20, shown.height() / 2 - 20, 40, 40);
    return rampShare(shown, patch);
}

// The camera image the sub-window shows, without rendering the scene: cheap enough to look at
// between frames, also in a sanitizer build.
QImage shownImage(CameraSubWindow* sub)
{
    // The first image item in the scene wins. Before the first image there may be none, and the
    // result is then a null image.
    for (QGraphicsItem* item : sub->content()->imageView()->imageScene()->items()) {
        if (auto* image = dynamic_cast<ImageItem*>(item)) {
            return image->image();
        }
    }
    return {};
}

// The grey level the image reaches once the brightest pixels, percentile % of them, are left out.
int brightness(const QImage& image, double percentile)
{
    // Colour and mono images both come down to one byte per pixel here, so the level of a pixel
    // can index the 256 counts directly.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> counts(256, 0);
    int total = 0;
    // Every fourth pixel of every fourth row is enough for a histogram and reads one pixel in
    // sixteen. An image of 1920 by 1200 gives 480 times 300, or 144000, samples.
    for (int y = 0; y < grey.height(); y += 4) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); x += 4) {
            ++counts[line[x]];
            ++total;
        }
    }
    int below = 0;
    for (int level = 0; level < 256; ++level) {
        below += counts[level];
        // The levels are summed from dark to bright until the share that is kept is reached. With
        // a percentile of 5 and 144000 samples, the answer is the first level at which 136800
        // samples are as dark or darker. A null image has no samples, so 0 >= 0 holds at once and
        // the result is level 0.
        if (below * 100.0 >= (100.0 - percentile) * total) {
            return level;
        }
    }
    return 255;
}

// Base of the sessions below. Each test passes its steps to runProgram as a function that works on
// the running main window, and checks the exit code once that call returns. An ASSERT that fails
// inside the function leaves only the function, so the checks after runProgram still run. Values
// that those checks need are therefore declared outside it.
class UserFlow : public ProgramFixture {
protected:
    // The camera settings dialog, on the page the settings tool bar's action of that row opens.
    QDialog* settingsPage(int row)
    {
        auto* toolBar = child<QToolBar>("toolBarCameraSettings");
        // The dialog is a child of the tool bar and is looked up by name on each call. A test can
        // therefore ask for another row while the dialog is open, to move on to another page.
        auto* dialog = toolBar->findChild<QDialog*>(QStringLiteral("CameraSettingsDialog"));
        toolBar->actions().at(row)->trigger();
        // This is an EXPECT because the function returns a value, and a fatal assertion can only
        // be used where the return type is void. The caller gets the dialog even if it did not
        // appear in time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, kWaitMs));
        return dialog;
    }
};

TEST_F(UserFlow, ColourCameraOpensFromTheModuleTreeStreamsTheTestPatternAndStops)
{
    const int code = runProgram([&](MainWindow& program) {
        const QString key = keyOf(kColourCamera);
        CameraSubWindow* sub = openAndStart(key);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(program.cameraWindowArea()->subWindowList().size(), 1);
        EXPECT_TRUE(framesRise(sub));
        EXPECT_EQ(sub->content()->statusBar()->widthText(), QStringLiteral("Width: 2448"));
        EXPECT_TRUE(moduleRow(key).data(kIsOpenRole).toBool());

        // One image pixel per screen pixel, so that the pattern's ramp shows unscaled.
        action("actionZoomNormalSize")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownRampShare(sub) > 0.9; }, kWaitMs))
            << "shown share " << shownRampShare(sub);

        AcquisitionToolButton* button = acquisitionButton();
        // The same button starts and stops the acquisition. Only once it shows as checked does a
        // click mean stop, so the state is awaited before the click and again after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isChecked(); }, kWaitMs));
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isChecked(); }, kWaitMs));
        // Frames still being converted when the stop shows are shown after it; then the count
        // stays where it is.
        ASSERT_TRUE(framesSettle(sub));
        const quint64 stopped = frames(sub);
        // A count that is still the same after this pause shows that the stream has ended, and not
        // merely that two readings fell between two frames.
        QTest::qWait(300);
        EXPECT_EQ(frames(sub), stopped);
        // Stopping keeps the last image on show; it does not clear the view.
        EXPECT_FALSE(sub->isImageEmpty());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(UserFlow, AFreshLayoutShowsEveryCamerasNameWholeInTheModuleTree)
{
    // A first start: no window layout and no Cameras dock state stored by an earlier run.
    Settings::instance().remove(QStringLiteral("mainwindow"));
    Settings::instance().remove(QStringLiteral("Cameras"));
    const int code = runProgram([&](MainWindow&) {
        // Both rows must have arrived before the column is measured, as a tree without them would
        // say nothing about the room their names need.
        for (const char* serial : {kColourCamera, kMonoCamera}) {
            const QString key = keyOf(serial);
            ASSERT_TRUE(QTest::qWaitFor([&] { return moduleRow(key).isValid(); }, kWaitMs)) << serial;
        }
        // The widths settle with the layout after the rows arrive.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return moduleTree()->columnWidth(0) <= moduleTree()->viewport()->width(); }, kWaitMs))
            << "first column " << moduleTree()->columnWidth(0) << " px in a tree " << moduleTree()->viewport()->width()
            << " px wide";
    });
    EXPECT_EQ(code, 0);
}

TEST_F(UserFlow, DamagedStoredLayoutsGiveTheDefaultLayoutAndAreWrittenAnew)
{
    // A header state of two sections with a thousand hidden bits: restored as it stands, it
    // crashes the program at start-up, and on every start after, as the file keeps it.
    const QByteArray header = QByteArray::fromHex(
        "000000ff00000000000000010000000100000000000000000000000000000003e8" + QByteArray(250, 'f') +
        "00000000000000d0000000020100000100000000000000000000000068ffffffff0000008100000000000000020000006800000001"
        "00000000000000680000000100000000000003e80000000068");
    // A splitter state that asks for a thousand million sizes.
    const QByteArray splitter = QByteArray::fromHex("000000ff000000013b9aca00ffffffff");
    // The key carries the version of the Qt library that is running, so it is put together here.
    // Under a fixed name the damaged value would go unread after a change of Qt.
    const QString headerKey = QStringLiteral("headerStateQt%1").arg(QLatin1String(qVersion()));
    // One stored value, kept for the whole test: it is written before the program starts and
    // compared with what the settings hold after it has ended.
    struct Stored {
        QString group, key;
        QByteArray value;
    };
    const Stored damaged[] = {
        {"Camera properties", headerKey, header},
        {"Cameras", "headerState", header},
        {"Camera properties", "state", splitter},
        {"Camera properties", "geometry", "damaged"},
        {"Cameras", "geometry", QByteArray::fromHex("01d9d0cb0003")},
        {"mainwindow", "geometry", QByteArray(70, '\x7f')},
        {"mainwindow", "state", QByteArray::fromHex("000000ff00000000fd0000000300000000")},
    };
    // The values have to be in place before runProgram, because the layouts are restored while the
    // program starts.
    for (const Stored& s : damaged) {
        Settings::instance().setValue(s.group, s.key, s.value);
    }
    const int code = runProgram([&](MainWindow&) {
        // The first section is looked at because the damaged header marks sections as hidden. A
        // tree that took the state over would show no names.
        EXPECT_FALSE(moduleTree()->header()->isSectionHidden(0));
        EXPECT_GT(moduleTree()->header()->sectionSize(0), 0);
    });
    EXPECT_EQ(code, 0);
    for (const Stored& s : damaged) {
        // Reading happens after the program has ended, so that layouts written on the way out are
        // included. Only a difference from the damaged bytes is asked for, since the new bytes
        // depend on the platform and the style.
        EXPECT_NE(Settings::instance().getValue(s.group, s.key).toByteArray(), s.value)
            << (s.group + "/" + s.key).toStdString() << " is written anew";
    }
}

TEST_F(UserFlow, TwoCamerasShareTheWindowAreaAndClosingOneRemovesItsCamera)
{
    const int code = runProgram([&](MainWindow& program) {
        const QString colour = keyOf(kColourCamera);
        const QString mono = keyOf(kMonoCamera);
        CameraSubWindow* colourSub = openAndStart(colour);
        CameraSubWindow* monoSub = openAndStart(mono);
        ASSERT_NE(colourSub, nullptr);
        ASSERT_NE(monoSub, nullptr);
        CameraWindowArea* area = program.cameraWindowArea();
        EXPECT_EQ(area->subWindowList().size(), 2);
        EXPECT_TRUE(framesRise(colourSub));
        EXPECT_TRUE(framesRise(monoSub));
        // The mono camera's sub-window, opened last, is the current tab; its grey ramp is unscaled.
        action("actionZoomNormalSize")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownRampShare(monoSub) > 0.9; }, kWaitMs))
            << "shown share " << shownRampShare(monoSub);

        action("actionTile")->trigger();
        // Tiling and cascading both leave the tabs for free sub-windows, and the geometry tells
        // them apart: tiles must not overlap, while cascaded windows overlap with different top
        // left corners.
        EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);
        EXPECT_TRUE(colourSub->isVisible() && monoSub->isVisible());
        EXPECT_FALSE(colourSub->geometry().intersects(monoSub->geometry()));
        action("actionCascade")->trigger();
        EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);
        EXPECT_NE(colourSub->geometry().topLeft(), monoSub->geometry().topLeft());
        EXPECT_TRUE(colourSub->geometry().intersects(monoSub->geometry()));
        action("actionTab")->trigger();
        EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);

        // The user closes the colour camera's sub-window.
        area->setActiveSubWindow(colourSub);
        colourSub->close();
        // Closing takes effect step by step, so the camera manager, the window area and the module
        // tree are each awaited. The count of sub-windows is read only after the colour one can no
        // longer be found.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !program.cameraManager()->hasCamera(colour); }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return area->findCameraSubWindow(colour) == nullptr; }, kWaitMs));
        EXPECT_EQ(area->subWindowList().size(), 1);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The row is looked up anew on each poll. A QModelIndex is good only until the
                // model changes, and the tree may be updated while this waits.
                const QModelIndex row = moduleRow(colour);
                return !row.data(kIsOpenRole).toBool() && row.data(kAccessStatusRole).toInt() == 1;
            },
            kWaitMs));
        // The other camera must not notice the closing: it stays open and its frames go on rising.
        EXPECT_TRUE(moduleRow(mono).data(kIsOpenRole).toBool());
        EXPECT_TRUE(framesRise(monoSub));
        EXPECT_FALSE(action("actionCascade")->isEnabled());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(UserFlow, SizeWhileStoppedAndExposureWhileStreamingShowInThePropertyTree)
{
    const int code = runProgram([&](MainWindow&) {
        const QString key = keyOf(kColourCamera);
        // The camera is opened without being started, because the width is to be changed while no
        // stream runs.
        ASSERT_TRUE(open(key));
        ASSERT_TRUE(QTest::qWaitFor([&] { return propertyNumber("Width") == QLatin1String("2448"); }, kWaitMs))
            << propertyText("Width").toStdString();

        QDialog* dialog = settingsPage(1);
        auto* width = dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxWidth"));
        // The upper limit is awaited along with the enabled state. Until the box has the camera's
        // own range, a typed number might be judged against a different one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return width->isEnabled() && width->maximum() == 2448; }, kWaitMs));
        // One edit has to show in two places: the width itself, and the payload size that the
        // camera derives from it, 1024 times 2048, or 2097152 bytes.
        type(width, 1024);
        EXPECT_TRUE(QTest::qWaitFor([&] { return propertyNumber("Width") == QLatin1String("1024"); }, kWaitMs))
            << propertyText("Width").toStdString();
        // BayerRG8, one byte a pixel.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return propertyNumber("Payload Size") == QString::number(1024 * 2048); }, kWaitMs))
            << propertyText("Payload Size").toStdString();

        AcquisitionToolButton* button = acquisitionButton();
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isChecked(); }, kWaitMs));
        CameraSubWindow* sub = window().cameraWindowArea()->findCameraSubWindow(key);
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(framesRise(sub));
        // The status bar describes the images that arrive, so this shows that the new width holds
        // for the stream as well as for the property.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return sub->content()->statusBar()->widthText() == QLatin1String("Width: 1024"); }, kWaitMs));

        dialog = settingsPage(0);
        auto* exposure = dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxExposure"));
        ASSERT_NE(exposure, nullptr);
        // Unlike the width, the exposure has to be open to edits while the stream runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return exposure->isEnabled(); }, kWaitMs));
        type(exposure, 20000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return propertyNumber("Exposure Time") == QLatin1String("20000"); }, kWaitMs))
            << propertyText("Exposure Time").toStdString();
        // The frames must go on rising after the change, so the edit may not stall the
        // acquisition.
        EXPECT_TRUE(framesRise(sub));
        dialog->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// An edit of Gain in the property tree waits behind a slow command while the colour page's
// Analog Blue row is typed: each lands under the selector entry it was made under, as they do
// when nothing holds the writer, and the row shows its own value.
TEST_F(UserFlow, AHeldTreeEditAndADialogRowLandEachUnderTheirOwnGainSelectorEntry)
{
    const int code = runProgram([&](MainWindow&) {
        ASSERT_TRUE(open(keyOf(kColourCamera)));
        // The info level is needed because the lines about written values, which are searched
        // below, are read from this journal.
        openJournal({QStringLiteral("info")});
        const auto shows = [&](const char* nodeName, const QVariant& value) {
            return QTest::qWaitFor([&] { return propertyCell(nodeName).data(kValueRole) == value; }, kWaitMs);
        };
        // The entry as the dialog's rows name it.
        const auto selected = [&] { return propertyCell("GainSelector").data(kValueRole).toString().remove(' '); };
        const auto selects = [&](const char* entry) {
            return QTest::qWaitFor([&] { return selected() == QLatin1String(entry); }, kWaitMs);
        };
        // The start is pinned down to the entry All with a gain of 0. The later values 10 and 3
        // differ from it and from each other, so each can be traced back to the edit it came from.
        ASSERT_TRUE(selects("All"));
        ASSERT_TRUE(shows("Gain", 0.0));
        QDialog* dialog = settingsPage(2);
        auto* analogBlue = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("doubleSpinBoxBlueAnalog"));
        ASSERT_NE(analogBlue, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return analogBlue->isVisible() && analogBlue->isEnabled(); }, kWaitMs));

        // The delay is set before the command is triggered. It keeps the writer busy long enough
        // for the next two edits to be made while the command still runs.
        ASSERT_EQ(
            sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute", 400u),
            0);
        // The order matters: the slow command first, then the tree's gain of 10 while All is
        // selected, then 3 in the Analog Blue row. The assertions inside the helper only leave the
        // helper, so the wrapper is what ends this session if one of them fails.
        ASSERT_NO_FATAL_FAILURE(editProperty("FileOperationExecute", true));
        ASSERT_NO_FATAL_FAILURE(editProperty("Gain", 10.0));
        type(analogBlue, 3);
        // The tree's edit reaches the camera once the command is done.
        const auto treeEditWritten = [&] {
            const QStringList lines = journal();
            // The line is matched in two pieces because the old value stands between them. The
            // node name in brackets keeps lines about other nodes from counting.
            return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
                return line.contains(QLatin1String("[Gain] Set value from")) && line.contains(QLatin1String(" to 10"));
            });
        };
        ASSERT_TRUE(QTest::qWaitFor(treeEditWritten, kWaitMs)) << journal().join('\n').toStdString();
        // The dialog's row was written last, so the selector rests on its entry and the tree's
        // Gain cell shows 3. If the waiting edit had followed the selector, its 10 would have
        // landed here.
        EXPECT_TRUE(selects("AnalogBlue")) << selected().toStdString();
        EXPECT_TRUE(shows("Gain", 3.0)) << propertyCell("Gain").data(kValueRole).toString().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return analogBlue->value() == 3.0; }, kWaitMs)) << analogBlue->value();
        // The speed and brightness page's All row shows the tree's value under its entry.
        auto* all = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("doubleSpinBoxAll"));
        ASSERT_NE(all, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return all->value() == 10.0; }, kWaitMs)) << all->value();
        // The blue row is read a second time, now that the All row has its value, to show that the
        // update of the one did not spill into the other.
        EXPECT_EQ(analogBlue->value(), 3.0);
        dialog->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(UserFlow, ADisconnectedCameraIsJournalledAndResumesStreamingOnReconnect)
{
    const int code = runProgram([&](MainWindow&) {
        const QString key = keyOf(kColourCamera);
        ASSERT_TRUE(open(key));
        // The option is switched on before the connection is cut, as the stream is expected to
        // come back without another click.
        checkProperty("customReconnectEnable");
        openJournal({QStringLiteral("warning"), QStringLiteral("error")});
        AcquisitionToolButton* button = acquisitionButton();
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isChecked(); }, kWaitMs));
        CameraSubWindow* sub = window().cameraWindowArea()->findCameraSubWindow(key);
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(framesRise(sub));

        ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColourCamera), 0);
        // The loss has to be noticed before the device is brought back. Otherwise the two events
        // could follow so closely that the program sees no interruption.
        EXPECT_TRUE(QTest::qWaitFor([&] { return journalShows(QStringLiteral("Camera disconnected")); }, kWaitMs));
        ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColourCamera), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return journalShows(QStringLiteral("Camera connected")); }, kWaitMs))
            << journal().join('\n').toStdString();
        const quint64 atReconnect = frames(sub);
        // The count is compared for a difference and not for a rise, which also holds if the
        // counting starts over with the resumed stream.
        EXPECT_TRUE(QTest::qWaitFor([&] { return frames(sub) != atReconnect; }, kWaitMs));
        EXPECT_TRUE(framesRise(sub));
        // The camera is still held under the same key, so the reconnection did not drop it from
        // the manager.
        EXPECT_TRUE(window().cameraManager()->hasCamera(key));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(UserFlow, HostExposureOnceBringsTheMonoImageToItsBrightnessTarget)
{
    const int code = runProgram([&](MainWindow&) {
        ASSERT_EQ(sim().Call<PSimCtl_SetScene>("SimCtl_SetScene", kMonoCamera, 0.4, 1.0, 1.0, 1.0), 0);
        CameraSubWindow* sub = openAndStart(keyOf(kMonoCamera));
        ASSERT_NE(sub, nullptr);
        QDialog* dialog = settingsPage(0);
        // The check box is looked up inside the exposure group, so that a box of the same name in
        // another group of the dialog cannot be picked.
        auto* host = dialog->findChild<QGroupBox*>(QStringLiteral("groupBoxExposureAuto"))
                         ->findChild<QCheckBox*>(QStringLiteral("checkBoxHost"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->isEnabled(); }, kWaitMs));
        // The click goes near the left edge, where the indicator is. The default is the centre of
        // the widget, which may lie beyond the label in a wide layout, where a check box ignores
        // clicks.
        QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(4, host->height() / 2));
        auto* target = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("doubleSpinBoxTarget"));
        auto* tolerance = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("doubleSpinBoxTargetTolerance"));
        auto* percentile = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("doubleSpinBoxPercentile"));
        auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxExposureAuto"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return target->isEnabled() && mode->isEnabled() && mode->count() == 3; }, kWaitMs));
        ASSERT_EQ(mode->currentIndex(), 0);
        // The goal is computed from the dialog's own fields, so the test follows their values.
        // With a target of 50 and a tolerance of 5, for example, levels from 45 to 55 pass.
        const auto onTarget = [&] {
            return qAbs(brightness(shownImage(sub), percentile->value()) - target->value()) <= tolerance->value();
        };
        // The image must start off target. Otherwise the wait below would succeed without any
        // adjustment having been made.
        EXPECT_FALSE(onTarget());

        mode->setFocus();
        // The key moves the closed combo box from entry 0 to the next one, which starts the
        // adjustment as a user at the keyboard would.
        QTest::keyClick(mode, Qt::Key_Down);
        // About 15 frames here; the bound is twenty times that.
        EXPECT_TRUE(waitOverFrames(sub, 300, onTarget))
            << brightness(shownImage(sub), percentile->value()) << " for " << target->value();
        // Once switches itself off when it is done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return mode->currentIndex() == 0; }, kWaitMs))
            << mode->currentText().toStdString();
        dialog->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(UserFlow, TheShownImageIsSavedAsPngWithAndWithoutAnnotations)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The captions are collected outside the session so that they can be compared, in their order,
    // after the program has ended.
    QStringList asked;
    const int code = runProgram([&](MainWindow&) {
        CameraSubWindow* sub = openAndStart(keyOf(kMonoCamera));
        ASSERT_NE(sub, nullptr);
        AcquisitionToolButton* button = acquisitionButton();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isChecked(); }, kWaitMs));
        // With the stream stopped, the image stays the same for both saves.
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isChecked(); }, kWaitMs));

        QString answer;
        // This stands in for the file dialog, which would wait for a user. It reads the answer by
        // reference, so assigning a new path is enough to prepare the next save.
        WindowDialogs::instance().getSaveFileName = [&](QWidget*, const QString& caption, const QString&,
                                                        const QString&, QString*) {
            asked << caption;
            return answer;
        };
        answer = folder.filePath(QStringLiteral("plain.png"));
        action("actionSaveImage")->trigger();
        answer = folder.filePath(QStringLiteral("annotated.png"));
        action("actionSaveImageWithAnnotations")->trigger();
        // The replacement refers to local variables of this function, so it is taken out before
        // they go out of scope.
        WindowDialogs::reset();
        // The file may still be being written when the action returns. Loading is therefore
        // repeated until a whole PNG can be read.
        for (const char* name : {"plain.png", "annotated.png"}) {
            QImage saved;
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return saved.load(folder.filePath(QLatin1String(name)), "PNG"); }, kWaitMs))
                << name;
            // The file has the size of the camera image and not that of the view, so the ramp can
            // be checked in it without setting a zoom.
            EXPECT_EQ(saved.size(), QSize(1920, 1200)) << name;
            EXPECT_GT(rampShare(saved, QRect(100, 100, 40, 40)), 0.9) << name;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Save Image"), QStringLiteral("Save Image With Annotations")}));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(UserFlow, AForcedAddressOfTheGigECameraShowsInTheModuleTree)
{
    const int code = runProgram([&](MainWindow&) {
        // The delay is set before the address is forced, so that the camera is back without a
        // pause.
        ASSERT_EQ(sim().Call<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", kColourCamera, 0u), 0);
        const QString key = keyOf(kColourCamera);
        ASSERT_TRUE(selectInModuleTree(key));
        // What the module tree's context menu entry calls.
        auto* useCase = window().findChild<QObject*>(QStringLiteral("OpenNetworkConfigDialogUseCase"));
        ASSERT_NE(useCase, nullptr);
        // The call goes by name through the meta-object, which returns false if there is no such
        // method. The assertion turns a renamed method into a clear failure here.
        ASSERT_TRUE(QMetaObject::invokeMethod(useCase, "openNetworkConfigDialog", Q_ARG(QString, key)));
        auto* dialog = window().findChild<QDialog*>(QStringLiteral("NetworkConfigDialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, kWaitMs));
        const auto edit = [&](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); };
        auto* force = dialog->findChild<QPushButton*>(QStringLiteral("pushButtonDeviceForceTemporary"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return force->isEnabled(); }, kWaitMs));
        // The address and the gateway agree in the three octets that the mask covers, so the
        // gateway lies in the camera's own subnet.
        edit("lineEditDeviceSetupIp")->setText(QStringLiteral("192.168.10.60"));
        edit("lineEditDeviceSetupSubnet")->setText(QStringLiteral("255.255.255.0"));
        edit("lineEditDeviceSetupGateway")->setText(QStringLiteral("192.168.10.254"));
        QTest::mouseClick(force, Qt::LeftButton);
        // The field for the current address is separate from the one that was filled in, so this
        // shows the new state and not an echo of the typing.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return edit("lineEditDeviceCurrentIp")->text() == QLatin1String("192.168.10.60"); }, kWaitMs));
        dialog->close();
        // All columns are searched, in both text and tool tip, so the check does not depend on
        // where the tree puts the address. While the row is missing, its cells are empty and the
        // answer is false, so the caller goes on waiting.
        const auto rowShows = [&](const QString& text) {
            const QModelIndex row = moduleRow(key);
            for (int column = 0; column < moduleTree()->model()->columnCount(row.parent()); ++column) {
                if (row.sibling(row.row(), column).data().toString().contains(text) ||
                    row.sibling(row.row(), column).data(Qt::ToolTipRole).toString().contains(text)) {
                    return true;
                }
            }
            return false;
        };
        // The tree is asked to search again, so that the check does not have to wait for an update
        // of its own.
        child<QPushButton>("pushButtonForceUpdate")->click();
        // The tree writes each octet right-aligned in three places.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rowShows(QStringLiteral("192.168. 10. 60")); }, kWaitMs))
            << moduleRow(key).data(Qt::ToolTipRole).toString().toStdString();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(UserFlow, QuittingWithTwoStreamingCamerasEndsWithinSeconds)
{
    QElapsedTimer quitting;
    const int code = runProgram([&](MainWindow&) {
        ASSERT_NO_FATAL_FAILURE(openBothStreaming());
        // The clock starts just before the exit is triggered and is read after runProgram has
        // returned, so it covers the whole shutdown with both streams still running.
        quitting.start();
        action("actionExit")->trigger();
    });
    EXPECT_EQ(code, 0);
    EXPECT_LT(quitting.elapsed(), kQuitBoundMs);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

}  // namespace
}  // namespace endtoend

namespace endtoend {
namespace {

// Where a value is typed: an editor of the property tree, or the settings dialog's exposure box.
enum class TypedInto { Tree, Dialog };

// One row of the table: the text as typed under a locale, the editor it goes into, and the
// outcome. The feature name serves both to find the cell in the tree and to read the value back
// from the camera.
struct TypedValue {
    const char* locale;
    TypedInto where;
    const char* feature;
    const char* typed;
    QVariant sent;  // what the camera holds afterwards; invalid: refused, nothing sent
};

// Built while the test runs: no QVariant of a test outlives the application.
std::vector<TypedValue> typedValues()
{
    constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
    // The same characters mean different things by locale: under de_DE the comma is the decimal
    // sign and the dot groups digits, so 12,25 is 12.25 and 1.000 is 1000. 9007199254740993 is 2
    // to the power of 53 plus 1, the first whole number a double cannot hold, so a detour through
    // double would show. 9223372036854775808 is one more than the 64 bit maximum and must be
    // refused.
    return {
        {"C", TypedInto::Tree, "Gain", "12.5", 12.5},
        {"C", TypedInto::Tree, "Gain", "30", {}},
        {"C", TypedInto::Tree, "Gain", "1,5", {}},
        {"de_DE", TypedInto::Tree, "Gain", "12,25", 12.25},
        {"de_DE", TypedInto::Tree, "Gain", "12.345", {}},
        {"de_DE", TypedInto::Tree, "Gain", "2.5", {}},
        {"C", TypedInto::Tree, "WideInteger", "9007199254740993", qint64(9007199254740993)},
        {"C", TypedInto::Tree, "WideInteger", "9223372036854775807", kInt64Max},
        {"C", TypedInto::Tree, "WideInteger", "9223372036854775808", {}},
        {"C", TypedInto::Tree, "WideInteger", "0x10", {}},
        {"C", TypedInto::Tree, "WideInteger", "12.5", {}},
        {"de_DE", TypedInto::Tree, "WideInteger", "1.000", qint64(1000)},
        {"de_DE", TypedInto::Tree, "WideInteger", "-5", {}},
        {"C", TypedInto::Tree, "WideHexInteger", "7FFFFFFFFFFFFFF0", qint64(0x7FFFFFFFFFFFFFF0)},
        {"C", TypedInto::Tree, "WideHexInteger", "0x100", qint64(0x100)},
        {"C", TypedInto::Tree, "WideHexInteger", "0x101", {}},
        {"C", TypedInto::Tree, "WideHexInteger", "8000000000000000", {}},
        {"de_DE", TypedInto::Tree, "WideHexInteger", "#10", {}},
        {"C", TypedInto::Dialog, "ExposureTime", "4000", 4000.0},
        {"C", TypedInto::Dialog, "ExposureTime", "20000000", {}},
        {"C", TypedInto::Dialog, "ExposureTime", "12345.678", {}},
        {"C", TypedInto::Dialog, "ExposureTime", "7", {}},
        {"de_DE", TypedInto::Dialog, "ExposureTime", "5.000", 5000.0},
        {"de_DE", TypedInto::Dialog, "ExposureTime", "12,5", {}},
    };
}

// What the user types reaches the camera as it stands, or is refused with its reason where
// they typed it and sends nothing: never clamped, rounded or read as another number, and
// integers stay whole over all 64 bits.
TEST_F(UserFlow, ATypedValueReachesTheCameraAsItStandsOrIsRefusedWithItsReason)
{
    ASSERT_EQ(sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", kColourCamera,
                                                    static_cast<uint32_t>(SIM_VARIANT_WIDE_INTEGERS)),
              0);
    // A default constructed QLocale is a copy of the current default, which the rows below replace
    // one after the other.
    const QLocale before;
    const int code = runProgram([&](MainWindow&) {
        const QString key = keyOf(kColourCamera);
        ASSERT_TRUE(open(key));
        liblumeyard::Camera* camera = window().cameraManager()->camera(key);
        ASSERT_NE(camera, nullptr);
        QDialog* dialog = settingsPage(0);
        auto* exposure = dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxExposure"));
        ASSERT_NE(exposure, nullptr);
        // Waiting for the limit of 10000000 makes the range rows meaningful: 20000000 is then
        // refused for being above it, while 4000 lies within.
        ASSERT_TRUE(QTest::qWaitFor([&] { return exposure->isEnabled() && exposure->maximum() == 10000000; }, kWaitMs));
        QTreeView* tree = propertyTree();
        for (const TypedValue& row : typedValues()) {
            // The trace names the row in each failure message, as all rows share the same
            // assertions.
            SCOPED_TRACE(std::string(row.locale) + " " + row.feature + " \"" + row.typed + "\"");
            QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
            // The value is read before the typing because a refused entry must leave it as it is.
            // After 12.5 has been sent, typing 30 is refused, and 12.5 is still expected.
            const QVariant held = camera->data(row.feature, kValueRole);
            QAbstractSpinBox* box = exposure;
            // Widgets take the default locale when they are made, as the program's take the system's.
            tree->setLocale(QLocale());
            if (row.where == TypedInto::Tree) {
                const QModelIndex cell = propertyCell(row.feature);
                ASSERT_TRUE(cell.isValid());
                tree->scrollTo(cell);
                // A new current cell opens its editor by itself.
                tree->setCurrentIndex(cell);
                // If the cell was already current, as with several rows in a row for Gain, setting
                // it again opens nothing and the editor has to be asked for.
                if (tree->viewport()->findChild<QAbstractSpinBox*>() == nullptr) {
                    tree->edit(cell);
                }
                box = tree->viewport()->findChild<QAbstractSpinBox*>();
            } else {
                dialog->activateWindow();
                exposure->setLocale(QLocale());
            }
            ASSERT_NE(box, nullptr);
            // A reason still showing from the row before could otherwise be taken for this row's.
            QToolTip::hideText();
            box->setFocus();
            // With everything selected, the first key replaces the old text.
            box->selectAll();
            QTest::keyClicks(box, QString::fromLatin1(row.typed));
            // The start of the text is compared, which leaves room for a suffix such as a unit.
            // Refused entries must appear in full too: the box may not swallow a key while typing.
            EXPECT_TRUE(box->text().startsWith(QString::fromLatin1(row.typed))) << box->text().toStdString();
            QTest::keyClick(box, Qt::Key_Return);
            const bool refused = !row.sent.isValid();
            // This checks both directions: a refused entry must show a tool tip that quotes it,
            // and an accepted one must not. There is no wait, so the reason has to be there as
            // soon as the Return key has been handled.
            EXPECT_EQ(QToolTip::isVisible() && QToolTip::text().contains(QString::fromLatin1(row.typed)), refused)
                << QToolTip::text().toStdString();
            const QVariant expected = refused ? held : row.sent;
            // An accepted value is awaited, since the write takes time. For a refused one the
            // camera already holds the expected value.
            EXPECT_TRUE(QTest::qWaitFor([&] { return camera->data(row.feature, kValueRole) == expected; }, kWaitMs))
                << camera->data(row.feature, kValueRole).toString().toStdString() << ", not "
                << expected.toString().toStdString();
            // The view's commit and the closing of its editor are queued behind the key.
            QCoreApplication::processEvents();
            // Deferred deletions are not carried out by processEvents at this level, so they are
            // sent explicitly. An old editor left in the viewport would be found in place of the
            // next row's.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QLocale::setDefault(before);
        dialog->close();
    });
    // The locale is restored here as well, because a failed assertion leaves the session before
    // its own restore, and the default applies to the whole process and so to later tests.
    QLocale::setDefault(before);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace endtoend
