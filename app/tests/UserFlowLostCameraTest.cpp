// A camera lost and back while the whole program runs, with its automatic reconnection ticked
// in the property tree as a user ticks it.
#include <QAbstractSpinBox>
#include <cstdint>
#include <kestrel/core/Device.h>
#include <kestrel/core/NodeMap.h>
#include <kestrel/core/nodes/TypedNodes.h>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/Camera.h>
#include <liblumeyard/Device.h>

#include "ProgramFixture.h"

namespace endtoend {
namespace {

class LostCameraFlow : public ProgramFixture {
protected:
    // Opens the camera, ticks its reconnection and shows the journal's warnings and errors.
    void openWatched(const char* serial)
    {
        serial_ = serial;
        key_ = keyOf(serial);
        ASSERT_TRUE(open(key_));
        ASSERT_NO_FATAL_FAILURE(checkProperty("customReconnectEnable"));
        ASSERT_NO_FATAL_FAILURE(openJournal({QStringLiteral("warning"), QStringLiteral("error")}));
    }

    // Starts the open camera with the tool bar's button; its sub-window once frames come.
    CameraSubWindow* start()
    {
        AcquisitionToolButton* button = acquisitionButton();
        button->click();
        CameraSubWindow* sub = window().cameraWindowArea()->findCameraSubWindow(key_);
        if (!QTest::qWaitFor([&] { return button->isChecked(); }, kWaitMs) || sub == nullptr || !framesRise(sub)) {
            ADD_FAILURE() << "no frames from " << serial_;
            return nullptr;
        }
        return sub;
    }
    // Stops it with the same button, as the user does.
    bool stop()
    {
        AcquisitionToolButton* button = acquisitionButton();
        button->click();
        return QTest::qWaitFor([&] { return !button->isChecked(); }, kWaitMs);
    }
    bool running()
    {
        liblumeyard::Camera* camera = window().cameraManager()->camera(key_);
        return camera != nullptr && camera->acquisitionController()->isAcquisitionRunning();
    }

    void lose()
    {
        ASSERT_EQ(sim().Call<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", serial_), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return journalShows(QStringLiteral("Camera disconnected")); }, kWaitMs));
    }
    // The camera streaming when its link goes; its sub-window.
    void streamThenLose(const char* serial, CameraSubWindow** sub)
    {
        ASSERT_NO_FATAL_FAILURE(openWatched(serial));
        *sub = start();
        ASSERT_NE(*sub, nullptr);
        ASSERT_NO_FATAL_FAILURE(lose());
    }
    void bringBack() { ASSERT_EQ(sim().Call<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", serial_), 0); }
    void bringBackAndWait()
    {
        ASSERT_NO_FATAL_FAILURE(bringBack());
        ASSERT_TRUE(QTest::qWaitFor([&] { return journalShows(QStringLiteral("Camera connected")); }, kWaitMs))
            << journal().join('\n').toStdString();
    }

    std::uint64_t acquisitionStarts()
    {
        std::uint64_t count = 0;
        EXPECT_EQ(sim().Call<PSimCtl_GetCommandCount>("SimCtl_GetCommandCount", serial_, "AcquisitionStart", &count),
                  0);
        return count;
    }

    // Journal lines holding the text.
    QStringList journalLines(const QString& text) { return journal().filter(text, Qt::CaseInsensitive); }

    // The feature's row in the property tree, in its value column.
    QModelIndex propertyValue(const char* nodeName)
    {
        const QModelIndex row = findRow(*propertyTree()->model(), kNodeNameRole, QString::fromLatin1(nodeName));
        return row.sibling(row.row(), 1);
    }
    QAction* propertyTreeAction(const QString& text)
    {
        for (QAction* found : child<QToolBar>("toolBarPropertyTree")->actions()) {
            if (found->text() == text) {
                return found;
            }
        }
        return nullptr;
    }
    bool editable(const char* nodeName) { return propertyValue(nodeName).flags().testFlag(Qt::ItemIsEditable); }
    // Opens the feature's editor in the property tree and types the value into it.
    void typeIntoProperty(const char* nodeName, int value)
    {
        QTreeView* tree = propertyTree();
        const QModelIndex index = propertyValue(nodeName);
        ASSERT_TRUE(index.isValid()) << nodeName;
        tree->scrollTo(index);
        // Making it current may open the editor already.
        tree->setCurrentIndex(index);
        if (tree->indexWidget(index) == nullptr) {
            tree->edit(index);
        }
        auto* editor = qobject_cast<QAbstractSpinBox*>(tree->indexWidget(index));
        ASSERT_NE(editor, nullptr) << nodeName;
        type(editor, value);
    }

    // The camera's own value, not the program's idea of it.
    std::shared_ptr<kestrel::core::NodeMap> remoteNodeMap()
    {
        return window().cameraManager()->camera(key_)->device()->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
    }
    std::int64_t cameraInteger(const char* name)
    {
        return remoteNodeMap()->LookupNode<kestrel::core::nodes::IntegerNode>(name)->Value();
    }
    double cameraFloat(const char* name)
    {
        return remoteNodeMap()->LookupNode<kestrel::core::nodes::FloatNode>(name)->Value();
    }

    const char* serial_ = nullptr;
    QString key_;
};

// A stop on a lost camera stops the program's side of the stream, and the camera's once it is
// back: the features the acquisition locks are writable, and the next start streams.
TEST_F(LostCameraFlow, StopWhileLostStopsAndTheNextStartAfterTheReturnStreams)
{
    const int code = runProgram([&](MainWindow&) {
        CameraSubWindow* sub = nullptr;
        ASSERT_NO_FATAL_FAILURE(streamThenLose(kMonoCamera, &sub));
        ASSERT_TRUE(stop());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, kWaitMs));
        // Stopped, the features the acquisition locks are the user's.
        const auto expectUnlocked = [&](const char* when) {
            for (const char* locked : {"Width", "Height", "PixelFormat"}) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return editable(locked); }, kWaitMs)) << locked << " " << when;
            }
        };
        ASSERT_NO_FATAL_FAILURE(bringBackAndWait());
        EXPECT_FALSE(running());
        expectUnlocked("after the return");

        const std::uint64_t starts = acquisitionStarts();
        ASSERT_EQ(start(), sub);
        EXPECT_TRUE(running());
        EXPECT_GT(acquisitionStarts(), starts);
        ASSERT_TRUE(stop());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, kWaitMs));
        expectUnlocked("after the next stop");
        ASSERT_NO_FATAL_FAILURE(typeIntoProperty("Width", 1024));
        EXPECT_TRUE(QTest::qWaitFor([&] { return cameraInteger("Width") == 1024; }, kWaitMs));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// A camera closed while it was lost and streaming, opened again after its return, streams
// with the formats the program sets.
TEST_F(LostCameraFlow, ACameraClosedWhileLostStreamsWhenOpenedAgainAfterItsReturn)
{
    const int code = runProgram([&](MainWindow& program) {
        CameraSubWindow* lost = nullptr;
        ASSERT_NO_FATAL_FAILURE(streamThenLose(kMonoCamera, &lost));
        QAction* close = moduleAction(QStringLiteral("Close selected camera"));
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(close->isEnabled());
        close->trigger();
        // Closed for good, while the camera is still gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.cameraManager()->deviceManager().isOpen(key_); }, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(bringBack());

        CameraSubWindow* sub = openAndStart(key_);
        for (const char* refused : {"not writable", "output pixel format"}) {
            EXPECT_TRUE(journalLines(QLatin1String(refused)).isEmpty())
                << journalLines(QLatin1String(refused)).join('\n').toStdString();
        }
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(framesRise(sub));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// Every wait of a lost streaming camera fails the same way: the journal holds the first
// failure, and their number once frames come again.
TEST_F(LostCameraFlow, ALossWhileStreamingIsJournalledOnceAndCountedWhenFramesReturn)
{
    const int code = runProgram([&](MainWindow&) {
        CameraSubWindow* sub = nullptr;
        ASSERT_NO_FATAL_FAILURE(streamThenLose(kMonoCamera, &sub));
        // About fifteen failures of the engine's waits.
        QTest::qWait(1500);
        ASSERT_NO_FATAL_FAILURE(bringBackAndWait());
        EXPECT_TRUE(framesRise(sub));
        const QString failed = QStringLiteral("Couldn't acquire next image");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !journalLines(QStringLiteral(" times in a row: ")).isEmpty(); }, kWaitMs))
            << journalLines(failed).join('\n').toStdString();
        // The first failure and the count.
        EXPECT_EQ(journalLines(failed).size(), 2) << journalLines(failed).join('\n').toStdString();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// Writes the lost camera cannot take are reported and fall back in the tree; the camera keeps
// its values, and the tree shows them, editable, once it is back, without a user's refresh.
TEST_F(LostCameraFlow, WritesWhileLostAreReportedAndTheTreeComesBackWithTheCamera)
{
    const int code = runProgram([&](MainWindow&) {
        ASSERT_NO_FATAL_FAILURE(openWatched(kColourCamera));
        const std::int64_t width = cameraInteger("Width");
        const double exposure = cameraFloat("ExposureTime");
        ASSERT_NE(width, 1600);
        ASSERT_NE(exposure, 20000.0);
        ASSERT_NO_FATAL_FAILURE(lose());

        struct Write {
            const char* name;
            const char* displayName;
            int value;
            QString shown;
        };
        const Write writes[] = {{"Width", "Width", 1600, QString::number(width)},
                                {"ExposureTime", "Exposure Time", 20000, propertyNumber("Exposure Time")}};
        for (const Write& write : writes) {
            ASSERT_NO_FATAL_FAILURE(typeIntoProperty(write.name, write.value));
            const QString refused = QStringLiteral("[%1] Couldn't set value '%2'").arg(write.name).arg(write.value);
            EXPECT_TRUE(QTest::qWaitFor([&] { return journalLines(refused).size() == 1; }, kWaitMs))
                << refused.toStdString() << "\n"
                << journal().join('\n').toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return propertyNumber(write.displayName) == write.shown; }, kWaitMs))
                << write.name << " shows " << propertyText(write.displayName).toStdString();
        }
        // The user's refresh while the camera is gone reads nothing.
        QAction* update = propertyTreeAction(QStringLiteral("Update"));
        ASSERT_NE(update, nullptr);
        update->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return propertyNumber("Exposure Time").isEmpty() && !editable("ExposureTime"); }, kWaitMs))
            << propertyText("Exposure Time").toStdString();

        ASSERT_NO_FATAL_FAILURE(bringBackAndWait());
        EXPECT_EQ(cameraInteger("Width"), width);
        EXPECT_EQ(cameraFloat("ExposureTime"), exposure);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return propertyNumber("Exposure Time") == writes[1].shown && editable("ExposureTime"); }, kWaitMs))
            << propertyText("Exposure Time").toStdString();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

struct LostEdit {
    const char* name;
    const char* displayName;
    int value;
};

void PrintTo(const LostEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

class LostCameraEditFlow : public LostCameraFlow, public ::testing::WithParamInterface<LostEdit> {};

// An edit in the property tree 0.4 s into the loss of a streaming camera, which the camera
// cannot receive: it is reported, the camera keeps its value, and the stream the user had
// running goes on once the camera is back, as it does with no edit.
TEST_P(LostCameraEditFlow, AnEditWhileLostIsReportedAndTheStreamResumesOnTheReturn)
{
    const LostEdit edit = GetParam();
    const int code = runProgram([&](MainWindow&) {
        CameraSubWindow* sub = nullptr;
        ASSERT_NO_FATAL_FAILURE(openWatched(kMonoCamera));
        const double before = propertyNumber(edit.displayName).toDouble();
        ASSERT_NE(before, edit.value);
        sub = start();
        ASSERT_NE(sub, nullptr);
        ASSERT_NO_FATAL_FAILURE(lose());
        QTest::qWait(400);
        if (editable(edit.name)) {
            ASSERT_NO_FATAL_FAILURE(typeIntoProperty(edit.name, edit.value));
        } else {
            // Locked while streaming, the tree offers no editor; the value goes in as an editor
            // commits it.
            ASSERT_TRUE(propertyTree()->model()->setData(propertyValue(edit.name), edit.value, Qt::EditRole));
        }
        const QString refused = QStringLiteral("[%1] Couldn't set value '%2'").arg(edit.name).arg(edit.value);
        EXPECT_TRUE(QTest::qWaitFor([&] { return journalLines(refused).size() == 1; }, kWaitMs))
            << journal().join('\n').toStdString();
        // The real reason.
        EXPECT_TRUE(journalLines(refused).join(QString()).contains(QStringLiteral("did not answer")))
            << journalLines(refused).join('\n').toStdString();

        ASSERT_NO_FATAL_FAILURE(bringBackAndWait());
        EXPECT_TRUE(QTest::qWaitFor([&] { return running(); }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return acquisitionButton()->isChecked(); }, kWaitMs));
        EXPECT_TRUE(framesRise(sub));
        EXPECT_TRUE(QTest::qWaitFor([&] { return propertyNumber(edit.displayName).toDouble() == before; }, kWaitMs))
            << propertyText(edit.displayName).toStdString();
        ASSERT_TRUE(stop());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Edits, LostCameraEditFlow,
                         ::testing::Values(LostEdit{"ExposureTime", "Exposure Time", 20000},
                                           LostEdit{"Gain", "Gain", 3}, LostEdit{"Width", "Width", 1024}),
                         [](const ::testing::TestParamInfo<LostEdit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endtoend
