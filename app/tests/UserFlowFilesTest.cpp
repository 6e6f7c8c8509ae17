// A user's files: camera settings stored and loaded from the property tree, overlay files,
// images saved under automatic names, and every file the user saves written onto a full disk,
// through the program's own widgets.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QMenu>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <windows/AnnotationItems.h>
#include <windows/AnnotationStorageUseCase.h>
#include <windows/AnnotationOverlay.h>
#include <windows/ImageView.h>
#include <windows/WindowDialogs.h>

#include "FileAccessFixture.h"
#include "testing/FullDisk.h"
#include "crumbix/log/Journal.h"
#include "LoadStoreCameraSettingsUseCase.h"
#include "LoggerDialogs.h"
#include "LoggerDockWidget.h"
#include "ModuleDockWidget.h"
#include "SaveXmlUseCase.h"
#include "shell/AcquisitionToolButton.h"

namespace endtoend {
namespace {

constexpr int kFileFlowValueRole = 269;

// Answers the camera settings file dialogs with the path the test chose and keeps the
// failures they would show.
class ChosenSettingsFile : public SettingsFileDialogs {
public:
    ChosenSettingsFile(QString* path, QStringList* errors) : path_(path), errors_(errors) {}
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return *path_;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return *path_;
    }
    void showError(QWidget*, const QString& title, const QString& text) override { *errors_ << title + ": " + text; }
    // A note on a load that worked is no failure, and no modal box may wait.
    void showNote(QWidget*, const QString&, const QString&) override {}

private:
    QString* path_;
    QStringList* errors_;
};

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// The number of pixels whose colour or opacity differ by more than a rounding step.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return a.width() * a.height() + 1;
    }
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            const bool same =
                qAbs(qAlpha(l[x]) - qAlpha(r[x])) <= 2 &&
                (qAlpha(l[x]) == 0 || (qAbs(qRed(l[x]) - qRed(r[x])) <= 2 && qAbs(qGreen(l[x]) - qGreen(r[x])) <= 2 &&
                                       qAbs(qBlue(l[x]) - qBlue(r[x])) <= 2));
            differing += same ? 0 : 1;
        }
    }
    return differing;
}

int opaquePixels(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            opaque += qAlpha(line[x]) > 0 ? 1 : 0;
        }
    }
    return opaque;
}

// The share of the shapes' solid pixels that the picture shows in the shapes' colour.
double shapesShown(const QImage& picture, const QImage& shapes)
{
    const QImage seen = picture.convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = shapes.convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    int shown = 0;
    for (int y = 0; y < qMin(seen.height(), drawn.height()); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(seen.constScanLine(y));
        const auto* d = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < qMin(seen.width(), drawn.width()); ++x) {
            if (qAlpha(d[x]) == 255) {
                ++solid;
                shown += qAbs(qRed(s[x]) - qRed(d[x])) <= 2 && qAbs(qGreen(s[x]) - qGreen(d[x])) <= 2 &&
                                 qAbs(qBlue(s[x]) - qBlue(d[x])) <= 2
                             ? 1
                             : 0;
            }
        }
    }
    return solid == 0 ? 0.0 : double(shown) / solid;
}

class FileFlow : public FileAccessFixture {
protected:
    AcquisitionToolButton* acquisitionButton() { return window().findChild<AcquisitionToolButton*>(); }

    // Opens the camera and starts it, then stops it again, so that every feature is writable.
    CameraSubWindow* openStopped(const char* serial)
    {
        CameraSubWindow* sub = openAndStart(keyOf(serial));
        AcquisitionToolButton* button = acquisitionButton();
        if (sub == nullptr || !QTest::qWaitFor([&] { return button->isChecked(); }, kWaitMs)) {
            return nullptr;
        }
        button->click();
        if (!QTest::qWaitFor([&] { return !button->isChecked(); }, kWaitMs)) {
            return nullptr;
        }
        return framesSettle(sub) ? sub : nullptr;
    }

    // The value the property tree shows for the feature, as the editors take it.
    QVariant propertyValue(const char* nodeName) { return propertyCell(nodeName).data(kFileFlowValueRole); }
    bool propertyShows(const char* nodeName, const QVariant& expected)
    {
        const QVariant shown = propertyValue(nodeName);
        if (expected.type() == QVariant::Double) {
            return shown.isValid() && qAbs(shown.toDouble() - expected.toDouble()) < 1e-6;
        }
        return shown.toString() == expected.toString();
    }
    bool waitForProperty(const char* nodeName, const QVariant& expected)
    {
        return QTest::qWaitFor([&] { return propertyShows(nodeName, expected); }, kWaitMs);
    }
    // Edits the feature's value in the property tree, as its editor commits it.
    void setProperty(const char* nodeName, const QVariant& value)
    {
        ASSERT_NO_FATAL_FAILURE(editProperty(nodeName, value));
        EXPECT_TRUE(waitForProperty(nodeName, value))
            << nodeName << " shows " << propertyValue(nodeName).toString().toStdString() << " for "
            << value.toString().toStdString();
    }

    QAction* propertyTreeAction(const QString& text)
    {
        auto* toolBar = child<QDockWidget>("PropertyDockWidget")->findChild<QToolBar*>("toolBarPropertyTree");
        for (QAction* found : toolBar->actions()) {
            if (found->text() == text) {
                return found;
            }
        }
        ADD_FAILURE() << "no property tree action " << text.toStdString();
        return nullptr;
    }
    // Triggers the property tree's load or save action with the file chosen and waits for the job's end.
    bool runSettingsJob(const QString& actionText, const QString& path, int boundMs = 2 * kWaitMs)
    {
        auto* useCase = child<QDockWidget>("PropertyDockWidget")->findChild<LoadStoreCameraSettingsUseCase*>();
        chosen_ = path;
        useCase->setDialogs(std::make_unique<ChosenSettingsFile>(&chosen_, &settingsErrors_));
        QAction* found = propertyTreeAction(actionText);
        if (found == nullptr || !QTest::qWaitFor([&] { return found->isEnabled(); }, kWaitMs)) {
            ADD_FAILURE() << actionText.toStdString() << " stays disabled";
            return false;
        }
        bool done = false;
        const QMetaObject::Connection connection =
            QObject::connect(useCase, &LoadStoreCameraSettingsUseCase::finished, [&] { done = true; });
        found->trigger();
        const bool ended = QTest::qWaitFor([&] { return done; }, boundMs);
        QObject::disconnect(connection);
        return ended && !useCase->progressDialog()->isVisible();
    }

    // Drags with the left button across the image, from one image point to another.
    static void drag(CameraSubWindow* sub, QPointF from, QPointF to)
    {
        ImageView* view = sub->content()->imageView();
        QWidget* viewport = view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, view->mapFromScene(from));
        // QTest's own move only places the cursor; a drag moves with the button held.
        for (const QPointF& at : {(from + to) / 2, to}) {
            const QPoint point = view->mapFromScene(at);
            QMouseEvent move(QEvent::MouseMove, point, viewport->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, view->mapFromScene(to));
    }
    static int annotationCount(CameraSubWindow* sub)
    {
        return sub->annotationOverlay()->annotationGroup()->childItems().size();
    }

    QString chosen_;
    QStringList settingsErrors_;
};

TEST_F(FileFlow, StoredCameraSettingsComeBackOverChangedFeatures)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stored = folder.filePath(QStringLiteral("colour.cset"));
    const int code = runProgram([&](MainWindow&) {
        openJournal({QStringLiteral("info"), QStringLiteral("warning"), QStringLiteral("error")});
        CameraSubWindow* sub = openStopped(kColourCamera);
        ASSERT_NE(sub, nullptr);
        const QString colourImage = sub->content()->statusBar()->pixelFormatText();
        ASSERT_TRUE(waitForProperty("Width", qint64(2448)));
        setProperty("Width", qint64(1600));
        setProperty("ExposureTime", 12000.0);
        setProperty("GainSelector", QStringLiteral("AnalogAll"));
        setProperty("Gain", 6.5);
        setProperty("GainSelector", QStringLiteral("All"));
        setProperty("Gain", 2.0);
        // A name without the suffix is stored with it.
        ASSERT_TRUE(runSettingsJob(QStringLiteral("Save current camera settings"), folder.filePath("colour")));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return journalShows(QStringLiteral("Finished saving camera settings: ") + stored); }, kWaitMs))
            << journal().join('\n').toStdString();
        EXPECT_TRUE(contentOf(stored).contains("\nWidth\t1600\n")) << contentOf(stored).toStdString();
        // Storing walks the selector through its values and leaves it where it was; the tree
        // follows the walk's last change report with a refresh of its own.
        EXPECT_TRUE(waitForProperty("GainSelector", QStringLiteral("All")));
        EXPECT_TRUE(waitForProperty("Gain", 2.0));

        setProperty("Width", qint64(1024));
        setProperty("ExposureTime", 30000.0);
        setProperty("PixelFormat", QStringLiteral("Mono8"));
        setProperty("Gain", 1.0);
        setProperty("GainSelector", QStringLiteral("AnalogAll"));
        setProperty("Gain", 1.25);
        AcquisitionToolButton* start = acquisitionButton();
        start->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return start->isChecked(); }, kWaitMs));
        ASSERT_TRUE(framesRise(sub));

        // Loaded into the streaming camera: it stops for the load and streams on afterwards.
        ASSERT_TRUE(runSettingsJob(QStringLiteral("Load camera settings"), stored));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return journalShows(QStringLiteral("Finished loading camera settings: ") + stored); }, kWaitMs))
            << journal().join('\n').toStdString();
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QVariant>>{
                 {"Width", qint64(1600)}, {"ExposureTime", 12000.0}, {"PixelFormat", QStringLiteral("BayerRG8")}}) {
            EXPECT_TRUE(waitForProperty(name, value))
                << name << " shows " << propertyValue(name).toString().toStdString();
        }
        // The selector shows where the file left it, not where it was before the load.
        EXPECT_TRUE(waitForProperty("GainSelector", QStringLiteral("All")))
            << propertyValue("GainSelector").toString().toStdString();
        // The gain of every selector value is back, as the user finds it by choosing the value.
        for (const auto& [selector, gain] : {std::pair<const char*, double>{"AnalogAll", 6.5}, {"All", 2.0}}) {
            setProperty("GainSelector", QString::fromLatin1(selector));
            EXPECT_TRUE(waitForProperty("Gain", gain))
                << selector << " " << propertyValue("Gain").toString().toStdString();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return start->isChecked(); }, kWaitMs));
        EXPECT_TRUE(framesRise(sub));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return sub->content()->statusBar()->widthText() == QLatin1String("Width: 1600"); }, kWaitMs))
            << sub->content()->statusBar()->widthText().toStdString();
        // The pipeline takes the loaded pixel format before it streams again.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return sub->content()->statusBar()->pixelFormatText() == colourImage; }, kWaitMs))
            << sub->content()->statusBar()->pixelFormatText().toStdString() << " for " << colourImage.toStdString();
        EXPECT_FALSE(journalShows(QStringLiteral("Can't change PixelFormat")));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// A damaged line fails alone and the rest applies; a cut-off file applies nothing.
TEST_F(FileFlow, ADamagedSettingsFileAppliesTheRestAndATruncatedOneNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stored = folder.filePath(QStringLiteral("mono.cset"));
    const int code = runProgram([&](MainWindow&) {
        openJournal({QStringLiteral("info"), QStringLiteral("warning"), QStringLiteral("error")});
        ASSERT_NE(openStopped(kMonoCamera), nullptr);
        setProperty("Width", qint64(800));
        setProperty("ExposureTime", 15000.0);
        ASSERT_TRUE(runSettingsJob(QStringLiteral("Save current camera settings"), stored));
        const QByteArray good = contentOf(stored);
        ASSERT_TRUE(good.contains("\nWidth\t800\n") && good.contains("\nExposureTime\t15000") &&
                    good.contains("\nPixelFormat\tMono8\n") && good.contains("\nGain\t0"))
            << good.toStdString();

        QByteArray damaged = good;
        damaged.replace("\nWidth\t800\n", "\nNoSuchFeature\t1\nWidth\t800\n");
        damaged.replace("\nPixelFormat\tMono8\n", "\nPixelFormat\tMono8 garbled\n");
        const int gain = damaged.indexOf("\nGain\t0") + 1;
        damaged.replace(gain, damaged.indexOf('\n', gain) - gain, "Gain\t99");
        // Cut inside the value of the exposure line: the rest of the file is lost.
        const QByteArray truncated =
            good.left(good.indexOf("\nExposureTime\t15000") + int(strlen("\nExposureTime\t15")));
        struct Row {
            const char* what;
            QByteArray content;
            QStringList reported;
            std::vector<std::pair<const char*, QVariant>> shown;
        };
        for (const Row& row : {
                 Row{"damaged",
                     damaged,
                     {"'NoSuchFeature'", "'PixelFormat'", "'Gain'"},
                     {{"Width", qint64(800)}, {"ExposureTime", 15000.0}, {"Gain", 3.0}, {"PixelFormat", "Mono10"}}},
                 Row{"truncated", truncated, {"is cut off"}, {{"Width", qint64(1024)}, {"ExposureTime", 30000.0}}},
             }) {
            SCOPED_TRACE(row.what);
            setProperty("Width", qint64(1024));
            setProperty("ExposureTime", 30000.0);
            setProperty("Gain", 3.0);
            setProperty("PixelFormat", QStringLiteral("Mono10"));
            const QString path = folder.filePath(QStringLiteral("%1.cset").arg(QLatin1String(row.what)));
            writeFile(path, row.content);
            const int before = journal().size();
            ASSERT_TRUE(runSettingsJob(QStringLiteral("Load camera settings"), path));
            const auto ended = [&] {
                const QStringList lines = journal().mid(before);
                return std::find_if(lines.begin(), lines.end(), [](const QString& line) {
                           return line.contains(QStringLiteral(" camera settings: ")) &&
                                  (line.contains(QStringLiteral("Error while loading")) ||
                                   line.contains(QStringLiteral("Finished loading")));
                       }) != lines.end();
            };
            EXPECT_TRUE(QTest::qWaitFor(ended, kWaitMs));
            const QStringList lines = journal().mid(before);
            const auto reported = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
                return line.contains(QStringLiteral("Error while loading camera settings: ")) &&
                       std::all_of(row.reported.begin(), row.reported.end(),
                                   [&](const QString& part) { return line.contains(part); });
            });
            EXPECT_NE(reported, lines.end()) << lines.join('\n').toStdString();
            // Shown where the user asked for the load, naming the file.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !settingsErrors_.isEmpty(); }, kWaitMs));
            EXPECT_TRUE(settingsErrors_.value(0).startsWith(
                "Load camera settings: Couldn't load camera settings from \"" + path + "\"."))
                << settingsErrors_.join('\n').toStdString();
            settingsErrors_.clear();
            EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Finished loading")))
                << lines.join('\n').toStdString();
            for (const auto& [name, value] : row.shown) {
                EXPECT_TRUE(waitForProperty(name, value))
                    << name << " shows " << propertyValue(name).toString().toStdString();
            }
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(FileFlow, AnOverlayFileBringsTheSameShapesIntoAClearedAndAnotherWindow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString overlayFile = folder.filePath(QStringLiteral("shapes.lyov"));
    const int code = runProgram([&](MainWindow&) {
        CameraSubWindow* mono = openStopped(kMonoCamera);
        ASSERT_NE(mono, nullptr);
        action("actionDrawRectangle")->trigger();
        drag(mono, QPointF(100, 100), QPointF(400, 300));
        action("actionDrawLine")->trigger();
        drag(mono, QPointF(500, 600), QPointF(900, 1000));
        ASSERT_EQ(annotationCount(mono), 2);
        const QImage drawn = mono->annotationOverlay()->annotationsImage();
        ASSERT_EQ(drawn.size(), QSize(1920, 1200));
        ASSERT_GT(opaquePixels(drawn), 1000);

        WindowDialogs::instance().getSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&,
                                                        QString*) { return folder.filePath(QStringLiteral("shapes")); };
        WindowDialogs::instance().getOpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
            return overlayFile;
        };
        action("actionSaveAnnotations")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return contentOf(overlayFile).size() > 12; }, kWaitMs));
        EXPECT_TRUE(contentOf(overlayFile).startsWith(QByteArray("\0\0\0\1\x89PNG", 8)));

        action("actionDeleteAllAnnotations")->trigger();
        ASSERT_EQ(annotationCount(mono), 0);
        ASSERT_EQ(opaquePixels(mono->annotationOverlay()->annotationsImage()), 0);
        ASSERT_LT(shapesShown(mono->imageWithAnnotations(), drawn), 0.1);
        action("actionLoadAnnotations")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return annotationCount(mono) == 1; }, kWaitMs));
        EXPECT_EQ(differingPixels(mono->annotationOverlay()->annotationsImage(), drawn), 0);
        // What the user sees: the shapes over the camera image, where they were drawn.
        EXPECT_EQ(shapesShown(mono->imageWithAnnotations(), drawn), 1.0);

        CameraSubWindow* colour = openStopped(kColourCamera);
        ASSERT_NE(colour, nullptr);
        ASSERT_EQ(annotationCount(colour), 0);
        action("actionLoadAnnotations")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return annotationCount(colour) == 1; }, kWaitMs));
        const QImage another = colour->annotationOverlay()->annotationsImage();
        EXPECT_EQ(differingPixels(another.copy(QRect(QPoint(0, 0), drawn.size())), drawn), 0);
        EXPECT_EQ(annotationCount(mono), 1);
        WindowDialogs::reset();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// A pipe where the user names a file to read, that no writer ever opens. A reader that waits in
// its open is let go once the case has waited long enough to fail, so that it ends.
class PipeSource {
public:
    explicit PipeSource(const QString& path) : path_(QFile::encodeName(path).toStdString())
    {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        releaser_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            ended_.wait_for(lock, std::chrono::seconds(30), [this] { return end_; });
            release();
        });
    }
    PipeSource(const PipeSource&) = delete;
    PipeSource& operator=(const PipeSource&) = delete;
    ~PipeSource()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            end_ = true;
        }
        ended_.notify_all();
        releaser_.join();
    }
    // A writer comes and goes: every reader waiting in its open reads an empty file.
    void release() const { ::close(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)); }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool end_ = false;
    std::thread releaser_;
};

// Each reader of a file the user names, given a pipe: refused at once with what it is, the next
// read works, and the program closes.
TEST_F(FileFlow, APipeNamedForAnyReadIsRefusedAtOnceAndTheProgramStillCloses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("pipe.lyov"));
    const QString overlay = folder.filePath(QStringLiteral("shapes.lyov"));
    const QString upload = folder.filePath(QStringLiteral("upload.bin"));
    QImage shapes(64, 48, QImage::Format_ARGB32);
    shapes.fill(Qt::red);
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeOverlayFile(overlay, shapes, &error)) << error.toStdString();
    ASSERT_TRUE(write(upload, pattern(1000)));
    const PipeSource source(pipe);
    const QString refusal = QStringLiteral("it is a pipe, not a regular file");
    // Far below the releaser's wait, far above what a refusal takes.
    constexpr int kRefusedMs = 3000;
    QStringList warnings;
    QElapsedTimer closing;
    const int code = runProgram([&](MainWindow&) {
        CameraSubWindow* mono = openStopped(kMonoCamera);
        ASSERT_NE(mono, nullptr);
        ASSERT_TRUE(openDialogOn(kUserFile));
        ASSERT_TRUE(run("From Disk", upload).endsWith(QLatin1String("' successful.")));
        WindowDialogs::instance().warning = [&](QWidget*, const QString& title, const QString& text) {
            warnings << title + ": " + text;
        };
        QStringList names{pipe, overlay};
        WindowDialogs::instance().getOpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
            return names.takeFirst();
        };
        action("actionLoadAnnotations")->trigger();
        action("actionLoadAnnotations")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return annotationCount(mono) == 1; }, kRefusedMs))
            << "the load behind the pipe never came";
        EXPECT_EQ(warnings.join('\n').toStdString(),
                  ("Load Annotations: Couldn't load annotations " + pipe + ": " + refusal).toStdString());

        pickHostFile(pipe);
        press("From Disk");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fileAccess()->isBusy(); }, kRefusedMs));
        EXPECT_EQ(status().toStdString(), (QStringLiteral("Uploading '") + pipe + "' to '" + kUserFile +
                                           "' failed! [Error: Couldn't open file: " + pipe + ": " + refusal + "]")
                                              .toStdString());
        // Refused before the camera file was touched.
        const QString back = folder.filePath(QStringLiteral("back.bin"));
        if (!fileAccess()->isBusy()) {
            EXPECT_TRUE(run("To Disk", back).endsWith(QLatin1String("' successful.")));
            EXPECT_EQ(contentOf(back), pattern(1000));
        }
        dialog()->close();

        EXPECT_TRUE(runSettingsJob(QStringLiteral("Load camera settings"), pipe, kRefusedMs));
        EXPECT_TRUE(settingsErrors_.size() == 1 && settingsErrors_[0].contains(refusal))
            << settingsErrors_.join('\n').toStdString();
        WindowDialogs::reset();
        closing.start();
    });
    EXPECT_TRUE(closing.isValid() && closing.elapsed() < kQuitBoundMs) << "the close took " << closing.elapsed();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(FileFlow, AutomaticImageNamesCountUpAndOverwriteNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Automatic naming is stored on; programs started beside this one must not find it so.
    const OwnSettings settings;
    const auto named = [&](int counter) { return folder.filePath(QStringLiteral("shot_%1.png").arg(counter)); };
    QStringList asked;
    const auto answerDialogs = [&] {
        WindowDialogs::instance().getSaveFileName = [&](QWidget*, const QString& caption, const QString&,
                                                        const QString&, QString* selected) {
            asked << caption;
            if (selected != nullptr) {
                *selected = QStringLiteral("png-Format (*.png)");
            }
            return folder.filePath(QStringLiteral("shot.png"));
        };
    };
    const auto savedAsPng = [&](int counter) {
        QImage saved;
        return QTest::qWaitFor([&] { return saved.load(named(counter), "PNG"); }, kWaitMs) &&
               saved.size() == QSize(1920, 1200);
    };
    // The files already written hold this from now on, so that writing over one shows.
    const QByteArray kept("kept");
    const auto markWritten = [&](int upTo) {
        for (int counter = 0; counter < upTo; ++counter) {
            writeFile(named(counter), kept);
        }
    };
    const auto writtenKept = [&](int upTo) {
        for (int counter = 0; counter < upTo; ++counter) {
            if (contentOf(named(counter)) != kept) {
                ADD_FAILURE() << named(counter).toStdString() << " was written again";
                return false;
            }
        }
        return true;
    };

    int code = runProgram([&](MainWindow&) {
        ASSERT_NE(openStopped(kMonoCamera), nullptr);
        answerDialogs();
        QDialog* dialog = automaticNamesDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NO_FATAL_FAILURE(nameWithCounter(dialog));
        EXPECT_EQ(preview(dialog), named(0));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(asked, QStringList{QStringLiteral("Select filename")});
        asked.clear();

        QAction* save = action("actionSaveImage");
        for (int counter = 0; counter < 3; ++counter) {
            save->trigger();
        }
        for (int counter = 0; counter < 3; ++counter) {
            EXPECT_TRUE(savedAsPng(counter)) << counter;
        }
        markWritten(3);

        // The dialog stays open while the user saves two more images, then the user cancels it.
        dialog = automaticNamesDialog();
        save->trigger();
        save->trigger();
        EXPECT_TRUE(savedAsPng(3) && savedAsPng(4));
        markWritten(5);
        clickDialogButton(dialog, QDialogButtonBox::Cancel);
        EXPECT_FALSE(dialog->isVisible());
        save->trigger();
        EXPECT_TRUE(savedAsPng(5));
        EXPECT_TRUE(writtenKept(5));
        EXPECT_TRUE(asked.isEmpty()) << asked.join('\n').toStdString();
    });
    EXPECT_EQ(code, 0);

    // The next session goes on counting.
    code = runProgram([&](MainWindow&) {
        ASSERT_NE(openStopped(kMonoCamera), nullptr);
        answerDialogs();
        action("actionSaveImage")->trigger();
        EXPECT_TRUE(savedAsPng(6));
        EXPECT_TRUE(writtenKept(5));
        EXPECT_TRUE(asked.isEmpty()) << asked.join('\n').toStdString();
        QDialog* dialog = automaticNamesDialog();
        ASSERT_NE(dialog, nullptr);
        auto* enable = dialog->findChild<QCheckBox*>();
        QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(4, enable->height() / 2));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        WindowDialogs::reset();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

using testsupport::FullDisk;

// One way the user saves a file: how the program is told to write it, and what it then shows.
struct Writer {
    const char* name;
    QString file;
    std::function<void(const QString& path)> write;
    // The failure the user is shown; empty while there is none.
    std::function<QString()> shown;
    // The file the failure names, where it is not `file`: an automatic name leaves an earlier
    // file of its name alone and takes the next free one.
    QString named = QString();
};

// Answers the log window's dialogs: export to the chosen file, overwrite it, keep the warnings.
class ChosenLogFile : public LoggerDialogs {
public:
    ChosenLogFile(QString* path, QStringList* warnings) : path_(path), warnings_(warnings) {}
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, QString* selected) override
    {
        *selected = QStringLiteral("Text (Tab delimited) (*.txt)");
        return *path_;
    }
    bool confirmOverwrite(QWidget*, const QString&) override { return true; }
    void warning(QWidget*, const QString& title, const QString& text) override { *warnings_ << title + ": " + text; }

private:
    QString* path_;
    QStringList* warnings_;
};

class FullDiskFlow : public FileFlow {
protected:
    // Every writer the user reaches, each answering its dialogs with target_ and showing its
    // failures in warnings_ or its own status.
    std::vector<Writer> writers()
    {
        WindowDialogs::instance().getSaveFileName = [this](QWidget*, const QString&, const QString&, const QString&,
                                                           QString* selected) {
            if (selected != nullptr) {
                *selected = QStringLiteral("png-Format (*.png)");
            }
            return target_;
        };
        WindowDialogs::instance().warning = [this](QWidget*, const QString& title, const QString& text) {
            warnings_ << title + ": " + text;
        };
        window().findChild<LoggerDockWidget*>()->setDialogs(std::make_unique<ChosenLogFile>(&target_, &warnings_));
        auto* modules = window().findChild<ModuleDockWidget*>();
        modules->saveXmlUseCase()->setFileDialog(
            [this](QWidget*, const QString&, const QString&, const QString&) { return target_.toStdString(); });
        modules->saveXmlUseCase()->setWarning(
            [this](QWidget*, const QString& title, const QString& text) { warnings_ << title + ": " + text; });
        const auto warned = [this] { return warnings_.join('\n'); };
        const auto trigger = [this](const char* name) {
            return [this, name](const QString& path) {
                target_ = path;
                action(name)->trigger();
            };
        };
        const QString key = keyOf(kMonoCamera);
        return {
            {"image", QStringLiteral("image.png"), trigger("actionSaveImage"), warned},
            {"image with annotations", QStringLiteral("scene.png"), trigger("actionSaveImageWithAnnotations"), warned},
            {"automatic image name", QStringLiteral("named.png"),
             [this](const QString& path) {
                 target_ = path;
                 setAutomaticNames(true);
                 action("actionSaveImage")->trigger();
                 setAutomaticNames(false);
             },
             warned, QStringLiteral("named_001.png")},
            {"overlay", QStringLiteral("shapes.lyov"), trigger("actionSaveAnnotations"), warned},
            {"log", QStringLiteral("log.txt"),
             [this](const QString& path) {
                 target_ = path;
                 window().findChild<LoggerDockWidget*>()->exportToFile();
             },
             warned},
            {"description", QStringLiteral("description.xml"),
             [this, modules, key](const QString& path) {
                 target_ = path;
                 ASSERT_TRUE(selectInModuleTree(key));
                 QTreeView* tree = moduleTree();
                 std::unique_ptr<QMenu> menu(
                     modules->createContextMenu(tree->visualRect(tree->currentIndex()).center()));
                 for (QAction* entry : menu->actions()) {
                     if (entry->text() == QLatin1String("Save remote XML")) {
                         entry->trigger();
                     }
                 }
             },
             warned},
            {"camera file", QStringLiteral("camera.bin"),
             [this](const QString& path) {
                 ASSERT_TRUE(openDialogOn(kUserFile));
                 lastStatus_ = run("To Disk", path);
                 fileAccess()->dialog()->close();
             },
             [this] { return lastStatus_.contains(QLatin1String("failed!")) ? lastStatus_ : QString(); }},
        };
    }

    // Switches automatic image names on, with target_ as the name and no appendices, or off.
    void setAutomaticNames(bool on)
    {
        QDialog* dialog = automaticNamesDialog();
        ASSERT_NE(dialog, nullptr);
        auto* enable = dialog->findChild<QCheckBox*>();
        if (enable->isChecked() != on) {
            QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(4, enable->height() / 2));
        }
        if (on) {
            QTest::mouseClick(button(dialog, QStringLiteral("...")), Qt::LeftButton);
            // Appendices an earlier test in this process added would change the name.
            for (QPushButton* appendix : dialog->findChildren<QPushButton*>()) {
                if (appendix->text().startsWith(QLatin1String("Remove "))) {
                    QTest::mouseClick(appendix, Qt::LeftButton);
                }
            }
        }
        clickDialogButton(dialog, QDialogButtonBox::Ok);
    }

    QString target_;
    QStringList warnings_;
    QString lastStatus_;
};

// Each file the user saves, written where it fits, then onto a disk without room and onto one
// that takes all but its last page: the failure is shown with the system's reason where the
// user saved, the earlier file of that name stays as it was and nothing else is left behind.
TEST_F(FullDiskFlow, EverySaveOntoAFullDiskSaysWhyAndKeepsTheEarlierFile)
{
    FullDisk disk;
    const QString skip = disk.mount(64 << 20);
    if (!skip.isEmpty()) {
        GTEST_SKIP() << skip.toStdString();
    }
    // Automatic naming is switched on for a moment; programs started beside this one must not find it so.
    const OwnSettings settings;
    const QByteArray earlier("the user's earlier file\n");
    const int code = runProgram([&](MainWindow&) {
        CameraSubWindow* mono = openStopped(kMonoCamera);
        ASSERT_NE(mono, nullptr);
        action("actionDrawRectangle")->trigger();
        drag(mono, QPointF(100, 100), QPointF(1500, 1100));
        // A log larger than one write buffer.
        openJournal({QStringLiteral("info")});
        for (int line = 0; line < 400; ++line) {
            crumbix::log::Journal::Instance().Log("A line of the journal that the user exports to a file", "[Test]",
                                                  "", "", crumbix::log::Level::Info, 0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return journal().size() >= 400; }, kWaitMs));
        // The camera file to download, larger than one write buffer.
        const QString source = disk.path(QStringLiteral("source.bin"));
        ASSERT_TRUE(write(source, pattern(40000)));
        ASSERT_TRUE(openDialogOn(kUserFile));
        ASSERT_TRUE(run("From Disk", source).endsWith(QLatin1String("' successful.")));
        fileAccess()->dialog()->close();

        const std::vector<Writer> table = writers();
        std::map<std::string, qint64> sizes;
        for (const Writer& writer : table) {
            const QString path = disk.path(writer.file);
            warnings_.clear();
            writer.write(path);
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, kWaitMs)) << writer.name;
            EXPECT_TRUE(writer.shown().isEmpty()) << writer.name << ": " << writer.shown().toStdString();
            sizes[writer.name] = QFileInfo(path).size();
        }
        qint64 largest = 0;
        for (const auto& [name, size] : sizes) {
            largest = std::max(largest, size);
        }
        ASSERT_TRUE(disk.mount(largest + (1 << 20)).isEmpty());

        const qint64 page = sysconf(_SC_PAGESIZE);
        for (const Writer& writer : table) {
            const qint64 size = sizes[writer.name];
            for (const qint64 room : {qint64(0), (size - 1) / page * page}) {
                SCOPED_TRACE(std::string(writer.name) + " with " + std::to_string(room) + " of " +
                             std::to_string(size) + " bytes free");
                const QString path = disk.path(writer.file);
                ASSERT_TRUE(disk.leave(room, writer.file, earlier)) << disk.free();
                warnings_.clear();
                lastStatus_.clear();
                writer.write(path);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !writer.shown().isEmpty(); }, kWaitMs));
                const QString shown = writer.shown();
                const QString named = writer.named.isEmpty() ? path : disk.path(writer.named);
                EXPECT_TRUE(shown.contains(named) && shown.contains(QLatin1String("No space left on device")))
                    << shown.toStdString();
                EXPECT_EQ(transferredContentOf(path), earlier);
                QStringList left{FullDisk::kFiller, writer.file};
                left.sort(Qt::CaseInsensitive);
                EXPECT_EQ(disk.files(), left);
            }
        }
        WindowDialogs::reset();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

}  // namespace
}  // namespace endtoend
