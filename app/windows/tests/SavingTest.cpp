#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QtEndian>
#include <zlib.h>

#include <QGraphicsItem>
#include <iostream>
#include <limits>
#include <vector>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include "crumbix/log/Journal.h"
#include "framework/Settings.h"
#include "windows/AnnotationItems.h"
#include "windows/AnnotationOverlay.h"
#include "windows/AnnotationStorageUseCase.h"
#include "windows/ImageView.h"
#include "windows/SaveImageSequenceUseCase.h"
#include "windows/SaveImageUseCase.h"
#include "windows/WindowDialogs.h"

namespace {

bool logged(const std::string& part)
{
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        if (line.message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

QImage picture()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    return image;
}

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A small PNG whose header declares another size, with the header's checksum made to match.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture().save(&buffer, "png");
    QByteArray header = png.mid(12, 17);  // "IHDR", width, height and five bytes more
    qToBigEndian(width, header.data() + 4);
    qToBigEndian(height, header.data() + 8);
    QByteArray crc(4, '\0');
    qToBigEndian(crc32Of(header), crc.data());
    return png.left(12) + header + crc + png.mid(33);
}

// An overlay file of a PNG larger than any image it is loaded onto, made a row at a time: each
// row red and opaque in its first `solid` pixels, clear beyond.
QByteArray largeOverlay(quint32 width, quint32 height, quint32 solid)
{
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray out(4, '\0');
        qToBigEndian(static_cast<quint32>(data.size()), out.data());
        QByteArray crc(4, '\0');
        qToBigEndian(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                                static_cast<uInt>(body.size()))),
                     crc.data());
        return out + body + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bits a channel
    header[9] = 6;  // red, green, blue and alpha
    QByteArray row(1 + static_cast<int>(width) * 4, '\0');
    for (quint32 x = 0; x < solid; ++x) {
        row[1 + 4 * x] = '\xff';
        row[4 + 4 * x] = '\xff';
    }
    QByteArray packed;
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<Bytef> out(1 << 16);
    for (quint32 y = 0; y <= height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            packed.append(reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
                           chunk("IEND", {});
    return QByteArray::fromHex("00000001") + png;
}

// The most memory the process has held since the last reset, in KiB; -1 where it cannot be told.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

class SavingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store({});
        crumbix::log::Journal::Instance().TakeAll();
        WindowDialogs::instance().warning = [this](QWidget*, const QString& title, const QString& text) {
            shown << title + ": " + text;
        };
    }
    void TearDown() override { WindowDialogs::reset(); }
    // The group as a fresh installation has it, with the appendices as given.
    static void store(const QVariant& appendices)
    {
        Settings::instance().setValues("SaveImageSequenceUseCase", {{"active", false},
                                                                    {"counter", 0},
                                                                    {"fileTypeStr", ""},
                                                                    {"fileNameShortStr", ""},
                                                                    {"appendixSequence", appendices}});
    }
    void answerSave(const QString& name, const QString& filter)
    {
        WindowDialogs::instance().getSaveFileName = [name, filter](QWidget*, const QString&, const QString&,
                                                                   const QString&, QString* selected) {
            if (selected != nullptr) {
                *selected = filter;
            }
            return name;
        };
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    // The failures shown in message boxes, "title: text".
    QStringList shown;
};

}  // namespace

TEST_F(SavingTest, OverlayFileIsOneImageRecordOfTheDataStream)
{
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeOverlayFile(path("a.lyov"), picture(), &error));
    ASSERT_TRUE(AnnotationStorageUseCase::writeOverlayFile(path("empty.lyov"), QImage(), &error));
    QFile file(path("a.lyov"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(8), QByteArray::fromHex("000000018950 4E47"));
    QFile empty(path("empty.lyov"));
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(empty.readAll(), QByteArray::fromHex("00000000"));
    QImage back;
    ASSERT_TRUE(AnnotationStorageUseCase::readOverlayFile(path("a.lyov"), &back, &error));
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), picture());
}

TEST_F(SavingTest, AFileThatCannotBeWrittenIsSkippedByNameAndTruncatesNothing)
{
    QFile existing(path("keep.lyov"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("previous");
    existing.close();
    AnnotationStorageUseCase storage(nullptr);
    const QStringList names{path("first"), path("missing/second.lyov"), path("third.lyov")};
    int next = 0;
    WindowDialogs::instance().getSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&,
                                                    QString*) { return names.at(next++); };
    for (int i = 0; i < names.size(); ++i) {
        storage.saveAnnotations(picture());
    }
    storage.waitForBatches();
    EXPECT_TRUE(QFile::exists(path("first.lyov")));
    EXPECT_TRUE(QFile::exists(path("third.lyov"))) << "the batch goes on behind a failed file";
    EXPECT_TRUE(logged("missing/second.lyov"));
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(
        shown[0].startsWith("Save Annotations: Couldn't save annotations " + path("missing/second.lyov") + ": "))
        << shown[0].toStdString();
    QString error;
    QImage image;
    EXPECT_FALSE(AnnotationStorageUseCase::readOverlayFile(path("keep.lyov"), &image, &error));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "previous");
}

TEST_F(SavingTest, AnOverlayDeclaringMoreThanTheLargestImageIsRefusedBeforeDecoding)
{
    struct Case {
        quint32 width, height;
        bool refusedForItsSize;
    };
    for (const Case& c :
         {Case{23000, 23000, true}, Case{16385, 16384, true}, Case{65536, 4097, true}, Case{8, 6, false}}) {
        QFile file(path("big.lyov"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("00000001") + pngDeclaring(c.width, c.height));
        file.close();
        QImage image;
        QString error;
        const bool read = AnnotationStorageUseCase::readOverlayFile(path("big.lyov"), &image, &error);
        EXPECT_EQ(error.contains("larger than the largest image"), c.refusedForItsSize)
            << c.width << " x " << c.height << ": " << error.toStdString();
        EXPECT_EQ(read, !c.refusedForItsSize) << c.width << " x " << c.height;
        EXPECT_EQ(image.isNull(), c.refusedForItsSize);
    }
}

// 32 MiB of pixels in the file, of which the image takes a corner: only the corner is decoded.
TEST_F(SavingTest, AnOverlayLargerThanItsImageIsDecodedOnlyAsFarAsTheImageReaches)
{
    {
        QFile file(path("large.lyov"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(largeOverlay(4096, 2048, 100));
    }
    struct Case {
        QSize onto;
        QSize loaded;
    };
    for (const Case& c : {Case{QSize(64, 48), QSize(64, 48)}, Case{QSize(5000, 20), QSize(4096, 20)}}) {
        const bool measured = resetPeak();
        const long before = peakKiB();
        QImage image;
        QString error;
        ASSERT_TRUE(AnnotationStorageUseCase::readOverlayFile(path("large.lyov"), &image, &error, c.onto))
            << error.toStdString();
        const long grown = peakKiB() - before;
        EXPECT_EQ(image.size(), c.loaded);
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(argb.pixel(0, 0), qRgba(255, 0, 0, 255));
        EXPECT_EQ(argb.pixel(image.width() - 1, image.height() - 1), c.loaded.width() > 100 ? 0u : qRgba(255, 0, 0, 255));
        if (measured && before > 0) {
            EXPECT_LT(grown, 16 * 1024) << "KiB held while reading";
        } else {
            std::cout << "[  SKIPPED ] the peak memory: /proc/self/clear_refs cannot be written" << std::endl;
        }
    }
    // Through a load onto a window's image.
    AnnotationStorageUseCase storage(nullptr);
    ImageView view;
    view.setImage(QImage(64, 48, QImage::Format_RGB32));
    WindowDialogs::instance().getOpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
        return path("large.lyov");
    };
    storage.loadAnnotations(view.annotationOverlay());
    storage.waitForBatches();
    const QList<QGraphicsItem*> items = view.annotationOverlay()->annotationGroup()->childItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->boundingRect().size().toSize(), QSize(64, 48));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

TEST_F(SavingTest, QueuedSavesAreWrittenInTheOrderTheyWereAsked)
{
    // The first save runs while the others wait in the queue; all go to one file, so only the
    // order of the writes decides which picture it holds at the end.
    AnnotationStorageUseCase storage(nullptr);
    answerSave(path("same.lyov"), QString());
    QVector<QImage> pictures;
    for (const QColor& colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow)}) {
        QImage image = picture();
        image.fill(colour);
        pictures << image;
        storage.saveAnnotations(image);
    }
    storage.waitForBatches();
    QString error;
    QImage back;
    ASSERT_TRUE(AnnotationStorageUseCase::readOverlayFile(path("same.lyov"), &back, &error)) << error.toStdString();
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), pictures.last());
}

TEST_F(SavingTest, LoadingSkipsUnreadableFilesAndTheUpperCaseSuffix)
{
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeOverlayFile(path("good.lyov"), picture(), &error));
    QFile bad(path("bad.lyov"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not an image");
    bad.close();
    ASSERT_TRUE(QFile::copy(path("good.lyov"), path("good.LYOV")));
    AnnotationStorageUseCase storage(nullptr);
    ImageView view;
    view.setImage(picture());
    AnnotationOverlay* overlay = view.annotationOverlay();
    QStringList names{path("bad.lyov"), path("good.LYOV"), path("gone.lyov")};
    int next = 0;
    WindowDialogs::instance().getOpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
        return names.at(next++);
    };
    for (int i = 0; i < names.size(); ++i) {
        storage.loadAnnotations(overlay);
    }
    storage.waitForBatches();
    EXPECT_TRUE(overlay->annotationGroup()->childItems().isEmpty()) << "an unreadable or upper-case file was loaded";
    EXPECT_TRUE(logged("bad.lyov"));
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith("Load Annotations: Couldn't load annotations " + path("bad.lyov") + ": "))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("Couldn't load annotations " + path("gone.lyov") + ": ")) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("good")) << shown[0].toStdString();
    // The same file under its own suffix does load onto the overlay.
    names = QStringList{path("good.lyov")};
    next = 0;
    storage.loadAnnotations(overlay);
    storage.waitForBatches();
    EXPECT_EQ(overlay->annotationGroup()->childItems().size(), 1);
}

TEST_F(SavingTest, ChosenFilterSuffixIsAppendedAsWritten)
{
    struct Case {
        const char* typed;
        const char* filter;
        const char* expected;
    };
    for (const Case& c : {Case{"x", "png-Format (*.png)", "x.png"}, Case{"x.PNG", "png-Format (*.png)", "x.PNG.png"},
                          Case{"y.jpg", "jpeg-Format (*.jpeg)", "y.jpg.jpeg"},
                          Case{"z.png", "png-Format (*.png)", "z.png"}, Case{"", "png-Format (*.png)", ""}}) {
        SaveImageUseCase saver(0, nullptr);
        answerSave(c.typed, c.filter);
        EXPECT_EQ(saver.askFileName(), c.expected) << c.typed;
    }
}

TEST_F(SavingTest, FailedImageWritesAreLoggedAndTheBatchGoesOn)
{
    SaveImageUseCase saver(0, nullptr);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    answerSave(path("nowhere/a.png"), "png-Format (*.png)");
    saver.saveImage(image);
    answerSave(path("null.png"), "png-Format (*.png)");
    saver.saveImage(QImage());
    answerSave(path("b.png"), "png-Format (*.png)");
    saver.saveImage(image);
    saver.waitForBatch();
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_TRUE(QFile::exists(path("b.png")));
    const auto lines = crumbix::log::Journal::Instance().TakeAll();
    int failures = 0;
    for (const auto& line : lines) {
        failures += line.message.find("Couldn't save image") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(failures, 2);
    // Shown where the user saved, naming the file and the reason.
    const QString all = shown.join('\n');
    EXPECT_TRUE(all.contains("Save Image: Couldn't save image " + path("nowhere/a.png") + ": ")) << all.toStdString();
    EXPECT_TRUE(all.contains("Couldn't save image " + path("null.png") + ": there is no image")) << all.toStdString();
    EXPECT_FALSE(all.contains(path("b.png"))) << all.toStdString();
}

TEST_F(SavingTest, AutomaticNamesFollowTheAppendixOrderAndTheCounter)
{
    SaveImageSequenceUseCase names(nullptr);
    answerSave(path("shot.png"), "png-Format (*.png)");
    names.selectFileName();
    names.toggleDate();
    names.toggleCounter();
    const QString date = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_EQ(names.nextFileName(), path("shot_%1_0.png").arg(date));
    EXPECT_EQ(names.nextFileName(), path("shot_%1_1.png").arg(date));
    names.toggleDate();
    names.toggleDate();
    EXPECT_EQ(names.nextFileName(), path("shot_2_%1.png").arg(date));
    names.resetCounter();
    EXPECT_EQ(names.nextFileName(), path("shot_0_%1.png").arg(date));
    EXPECT_EQ(names.fileNameField(), "shot");
}

TEST_F(SavingTest, CancellingTheSettingsDialogKeepsTheCountersAlreadyUsed)
{
    SaveImageSequenceUseCase names(nullptr);
    answerSave(path("shot.png"), "png-Format (*.png)");
    names.selectFileName();
    names.toggleCounter();
    names.showSettingsDialog();
    EXPECT_EQ(names.nextFileName(), path("shot_0.png"));
    EXPECT_EQ(names.nextFileName(), path("shot_1.png"));
    names.onRejected();
    EXPECT_EQ(names.nextFileName(), path("shot_2.png"));
}

TEST_F(SavingTest, ARepeatedAutomaticNameIsLogged)
{
    SaveImageSequenceUseCase names(nullptr);
    answerSave(path("same.png"), "png-Format (*.png)");
    names.selectFileName();
    names.nextFileName();
    EXPECT_FALSE(logged("repeats"));
    names.nextFileName();
    EXPECT_TRUE(logged("repeats"));
}

TEST_F(SavingTest, TheLastCounterStaysRatherThanWrap)
{
    Settings::instance().setValue("SaveImageSequenceUseCase", "counter", std::numeric_limits<int>::max());
    SaveImageSequenceUseCase names(nullptr);
    answerSave(path("shot.png"), "png-Format (*.png)");
    names.selectFileName();
    names.toggleCounter();
    EXPECT_EQ(names.nextFileName(), path("shot_2147483647.png"));
    EXPECT_EQ(names.counter(), std::numeric_limits<int>::max());
    EXPECT_EQ(names.nextFileName(), path("shot_2147483647.png"));
    EXPECT_TRUE(logged("repeats"));
}

TEST_F(SavingTest, AStoredNegativeCounterKeepsItsSign)
{
    for (const QVariant& stored : {QVariant(-3), QVariant(QStringLiteral("-3"))}) {
        store({});
        Settings::instance().setValue("SaveImageSequenceUseCase", "counter", stored);
        crumbix::log::Journal::Instance().TakeAll();
        SaveImageSequenceUseCase names(nullptr);
        EXPECT_FALSE(logged("SaveImageSequenceUseCase/counter"));
        answerSave(path("shot.png"), "png-Format (*.png)");
        names.selectFileName();
        names.toggleCounter();
        EXPECT_EQ(names.nextFileName(), path("shot_-3.png"));
        EXPECT_EQ(names.nextFileName(), path("shot_-2.png"));
    }
    store({});
}

TEST_F(SavingTest, StoredValuesOutsideWhatTheProgramWritesFallBackWithAJournalLine)
{
    struct Case {
        const char* key;
        QVariant stored;
    };
    for (const Case& c : {Case{"counter", QStringLiteral("2147483648")}, Case{"counter", QStringLiteral("-2147483649")},
                          Case{"counter", QStringLiteral("1.5")}, Case{"counter", 2.0},
                          Case{"counter", QStringLiteral("many")}, Case{"active", QStringLiteral("maybe")},
                          Case{"fileTypeStr", QStringLiteral("nope")}, Case{"fileTypeStr", QStringList{"a", "b"}},
                          Case{"appendixSequence", QStringList{"1", "x"}}}) {
        store({});
        Settings::instance().setValue("SaveImageSequenceUseCase", c.key, c.stored);
        crumbix::log::Journal::Instance().TakeAll();
        SaveImageSequenceUseCase loaded(nullptr);
        EXPECT_TRUE(logged(std::string("SaveImageSequenceUseCase/") + c.key)) << c.key;
        EXPECT_EQ(loaded.counter(), 0);
        EXPECT_FALSE(loaded.isActive());
        EXPECT_EQ(loaded.preview(), ".") << c.key;
        EXPECT_TRUE(loaded.appendices().isEmpty()) << c.key;
    }
    store({});
}

TEST_F(SavingTest, AutomaticNamingWithoutABaseNameAsksForAName)
{
    SaveImageSequenceUseCase names(nullptr);
    names.setActive(true);
    SaveImageUseCase saver(0, nullptr);
    saver.setSaveImageSequenceUseCase(&names);
    bool asked = false;
    WindowDialogs::instance().getSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&,
                                                    QString*) {
        asked = true;
        return QString();
    };
    EXPECT_EQ(saver.askFileName(), "");
    EXPECT_TRUE(asked);
    answerSave(path("auto.png"), "png-Format (*.png)");
    names.selectFileName();
    asked = false;
    EXPECT_EQ(saver.askFileName(), path("auto.png"));
}

TEST_F(SavingTest, AppendixSequenceReadsBackAsTheSettingsFileGivesIt)
{
    // An INI file gives back no element as nothing, one element as a text and more as a list of texts.
    struct Case {
        QVariant stored;
        QList<int> expected;
    };
    for (const Case& c : {Case{QVariant(), {}}, Case{QVariant(QString()), {}}, Case{QVariant(QString("2")), {2}},
                          Case{QVariant(QStringList{"1", "0"}), {1, 0}}, Case{QVariantList{5, 2}, {5, 2}}}) {
        store(c.stored);
        SaveImageSequenceUseCase loaded(nullptr);
        EXPECT_EQ(loaded.appendices(), c.expected) << c.stored.toString().toStdString();
        EXPECT_EQ(loaded.counterButton()->text(), c.expected.contains(2) ? "Remove counter" : "Add counter");
    }
    store({});
}

TEST_F(SavingTest, AppendicesAreStoredInTheirOrder)
{
    {
        SaveImageSequenceUseCase names(nullptr);
        names.toggleTime();
        names.toggleCounter();
    }
    SaveImageSequenceUseCase loaded(nullptr);
    EXPECT_EQ(loaded.appendices(), (QList<int>{0, 2}));
}

TEST_F(SavingTest, NoStoredSettingsMeansOffAndASingleDot)
{
    SaveImageSequenceUseCase names(nullptr);
    EXPECT_FALSE(names.isActive());
    EXPECT_EQ(names.preview(), ".");
    EXPECT_EQ(names.counterButton()->text(), "Add counter");
    EXPECT_FALSE(names.counterButton()->isEnabled());
}
