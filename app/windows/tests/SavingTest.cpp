/*
 * Tests how images and annotation overlays get to disk and back: file names from a dialog or made
 * automatically, queued writing, failures, and the stored settings behind the names.
 * SaveImageSequenceUseCase gives out names, SaveImageUseCase encodes and writes under them, and
 * AnnotationStorageUseCase does the same for overlay files. The file dialogs and warnings are
 * replaced by functions that answer at once or collect the text shown. Saves finish in the
 * background, so a test waits for the batch before it looks at files, and some tests wrap the file
 * writer to delay it or make it fail.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <QtEndian>
#include <zlib.h>

#include <QGraphicsItem>
#include <iostream>
#include <limits>
#include <vector>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "crumbix/log/Journal.h"
#include "framework/Settings.h"
#include "testing/FullDisk.h"
#include "testing/HeldDisk.h"
#include "windows/AnnotationItems.h"
#include "windows/AnnotationOverlay.h"
#include "windows/AnnotationStorageUseCase.h"
#include "windows/ImageView.h"
#include "windows/SaveImageSequenceUseCase.h"
#include "windows/SaveImageUseCase.h"
#include "windows/WindowDialogs.h"

namespace {

// TakeAll() takes the lines out of the journal, so a later call sees only what was written since.
// A test that needs several things from the same lines has to take them once and keep them.
bool logged(const std::string& part)
{
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        if (line.message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty content fails for a
// missing file too.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Half transparent, so a round trip that loses the alpha channel shows up in the comparison.
QImage picture()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    return image;
}

// The checksum PNG uses for its chunks, computed bit by bit. The register starts as all ones and
// is inverted at the end.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
            // constant is mixed in only in the first case, without a branch.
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
    // Four bytes are reserved first, since qToBigEndian() writes into existing memory.
    QByteArray crc(4, '\0');
    qToBigEndian(crc32Of(header), crc.data());
    // Bytes 0 to 11 are the signature and the chunk's length, 12 to 28 its type and data, 29 to 32
    // the old checksum, which is replaced. From byte 33 on, the pixel data is still that of the 8
    // x 6 picture.
    return png.left(12) + header + crc + png.mid(33);
}

// An overlay file of a PNG larger than any image it is loaded onto, made a row at a time: each
// row red and opaque in its first `solid` pixels, clear beyond.
QByteArray largeOverlay(quint32 width, quint32 height, quint32 solid)
{
    // A PNG chunk is the length, the type, the data and a checksum. The length counts the data
    // alone, while the checksum covers the type as well.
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
    // The last three of the thirteen bytes stay zero: the standard compression and filter methods,
    // and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bits a channel
    header[9] = 6;  // red, green, blue and alpha
    // A row starts with its filter byte, 0 for none. Pixel x then has its red at 1 + 4x and its
    // alpha at 4 + 4x, so pixel 0 uses bytes 1 and 4.
    QByteArray row(1 + static_cast<int>(width) * 4, '\0');
    for (quint32 x = 0; x < solid; ++x) {
        row[1 + 4 * x] = '\xff';
        row[4 + 4 * x] = '\xff';
    }
    QByteArray packed;
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<Bytef> out(1 << 16);
    // Takes one turn more than there are rows. The last turn offers no input and finishes the
    // stream. The row is the same each time, so its address is given anew after deflate() has
    // moved past it.
    for (quint32 y = 0; y <= height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        // A full output buffer may mean that more is waiting, so deflate() runs again until it
        // leaves room. Just the bytes written in that pass are appended.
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
    // The overlay format puts a big-endian 1 in four bytes before the PNG, as the first test below
    // checks on a written file.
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
            // The line looks like "VmHWM:  1234 kB": the label is cut off, then the first word of
            // the rest is the number.
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 to this file resets the peak resident size. Where it cannot be opened or
    // written the result is false, and the caller skips the measurement.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

class SavingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The naming object reads these settings when it is made, and they last beyond one object,
        // so every test starts from a stored empty state and a cleared journal.
        store({});
        crumbix::log::Journal::Instance().TakeAll();
        // Both kinds of warning are collected in one form, "title: text", so a test need not know
        // which kind was used. The details go to their own list.
        WindowDialogs::instance().warning = [this](QWidget*, const QString& title, const QString& text) {
            shown << title + ": " + text;
        };
        WindowDialogs::instance().detailedWarning = [this](QWidget*, const QString& title, const QString& text,
                                                           const QString& details) {
            shown << title + ": " + text;
            shownDetails << details;
        };
    }
    // The replacements hold a pointer to this fixture, so they must not outlive it.
    void TearDown() override { WindowDialogs::reset(); }
    // The group as a fresh installation has it, with the appendices as given.
    static void store(const QVariant& appendices)
    {
        // Writes the five keys together, so no value of an earlier test or loop turn is left
        // beside the new ones.
        Settings::instance().setValues("SaveImageSequenceUseCase", {{"active", false},
                                                                    {"counter", 0},
                                                                    {"fileTypeStr", ""},
                                                                    {"fileNameShortStr", ""},
                                                                    {"appendixSequence", appendices}});
    }
    void answerSave(const QString& name, const QString& filter)
    {
        // The name and filter are copied into the answer, which stays in place until the next call
        // or the reset. The caller may pass no place for the filter.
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
    // Automatic names "<base>_<counter>.<type>" in the test's folder, or with `appendices`.
    void nameAutomatically(SaveImageSequenceUseCase& names, const QString& base, const QString& type,
                           void (SaveImageSequenceUseCase::*appendix)() = &SaveImageSequenceUseCase::toggleCounter)
    {
        // The base name and type come from the answer of the file dialog, so that is prepared
        // before selectFileName(). A toggle adds the appendix only while the list lacks it, so
        // counted names need an empty stored list. A null `appendix` leaves the name plain.
        answerSave(base + "." + type, QStringLiteral("%1-Format (*.%1)").arg(type));
        names.selectFileName();
        if (appendix != nullptr) {
            (names.*appendix)();
        }
        names.setActive(true);
    }
    // A saver of automatic names whose files wait on `disk`.
    static std::unique_ptr<SaveImageUseCase> heldSaver(SaveImageSequenceUseCase& names, testsupport::HeldDisk& disk)
    {
        auto saver = std::make_unique<SaveImageUseCase>(0, nullptr);
        saver->setSaveImageSequenceUseCase(&names);
        // Wraps the saver's own writer, so once the disk is released the files are really written.
        // The names and the disk are used by the saver and have to outlive it, which is why the
        // tests declare them first.
        saver->setFileWriter(disk.over(saver->fileWriter()));
        return saver;
    }
    static QImage coloured(int index)
    {
        QImage image(16, 8, QImage::Format_RGB32);
        // The hue moves by 37 degrees an index: 0, 37, 74 and so on. As 37 and 360 share no
        // factor, no hue returns before index 360, and a saved file can be matched to its image by
        // colour.
        image.fill(QColor::fromHsv((index * 37) % 360, 255, 255));
        return image;
    }
    // The failures shown in message boxes, "title: text", and the boxes' details.
    QStringList shown;
    QStringList shownDetails;
};

}  // namespace

TEST_F(SavingTest, OverlayFileIsOneImageRecordOfTheDataStream)
{
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeOverlayFile(path("a.lyov"), picture(), &error));
    // A null image gives a file as well, of four zero bytes and no picture.
    ASSERT_TRUE(AnnotationStorageUseCase::writeOverlayFile(path("empty.lyov"), QImage(), &error));
    QFile file(path("a.lyov"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Four bytes holding 1, then the first four bytes of the PNG signature.
    EXPECT_EQ(file.read(8), QByteArray::fromHex("000000018950 4E47"));
    QFile empty(path("empty.lyov"));
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(empty.readAll(), QByteArray::fromHex("00000000"));
    QImage back;
    ASSERT_TRUE(AnnotationStorageUseCase::readOverlayFile(path("a.lyov"), &back, &error));
    // The decoder may choose another pixel format, so the image is converted before the
    // comparison.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), picture());
}

TEST_F(SavingTest, AFileThatCannotBeWrittenIsSkippedByNameAndTruncatesNothing)
{
    QFile existing(path("keep.lyov"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("previous");
    existing.close();
    AnnotationStorageUseCase storage(nullptr);
    // The first name lacks the suffix and gets it added. The second lies in a folder that does not
    // exist and must fail without stopping the third.
    const QStringList names{path("first"), path("missing/second.lyov"), path("third.lyov")};
    int next = 0;
    WindowDialogs::instance().getSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&,
                                                    QString*) { return names.at(next++); };
    for (int i = 0; i < names.size(); ++i) {
        storage.saveAnnotations(picture());
    }
    // saveAnnotations() only queues the work; files and warnings are complete after this wait.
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
    // "previous" is no overlay, so reading it fails, and the attempt must leave the file's bytes
    // as they were.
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
    // 16385 x 16384 and 65536 x 4097 both lie just above 268435456 pixels, which is 16384 x 16384
    // and also 65536 x 4096. So a nearly square and a very wide image are refused alike, and 8 x 6
    // is the control that still loads.
    for (const Case& c :
         {Case{23000, 23000, true}, Case{16385, 16384, true}, Case{65536, 4097, true}, Case{8, 6, false}}) {
        QFile file(path("big.lyov"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the header claims the size; the pixels behind it are those of the small picture. An
        // error about the size can thus come from the header alone.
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
        // The block closes the file, so its content is written out before it is read below.
        QFile file(path("large.lyov"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(largeOverlay(4096, 2048, 100));
    }
    struct Case {
        QSize onto;
        QSize loaded;
    };
    // The loaded size is the smaller of the two in each direction: 64 x 48 out of 4096 x 2048, and
    // 4096 x 20 when the image is 5000 wide, wider than the overlay.
    for (const Case& c : {Case{QSize(64, 48), QSize(64, 48)}, Case{QSize(5000, 20), QSize(4096, 20)}}) {
        const bool measured = resetPeak();
        // Read after the reset, so the difference below is what this one load added to the peak.
        const long before = peakKiB();
        QImage image;
        QString error;
        ASSERT_TRUE(AnnotationStorageUseCase::readOverlayFile(path("large.lyov"), &image, &error, c.onto))
            << error.toStdString();
        const long grown = peakKiB() - before;
        EXPECT_EQ(image.size(), c.loaded);
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(argb.pixel(0, 0), qRgba(255, 0, 0, 255));
        // Red covers the first 100 columns. The last pixel is red in the 64 wide result and clear
        // in the 4096 wide one.
        EXPECT_EQ(argb.pixel(image.width() - 1, image.height() - 1), c.loaded.width() > 100 ? 0u : qRgba(255, 0, 0, 255));
        if (measured && before > 0) {
            // In KiB, so 16 MiB: half of what the fully decoded overlay would take.
            EXPECT_LT(grown, 16 * 1024) << "KiB held while reading";
        } else {
            std::cout << "[  SKIPPED ] the peak memory: /proc/self/clear_refs cannot be written" << std::endl;
        }
    }
    // Through a load onto a window's image.
    AnnotationStorageUseCase storage(nullptr);
    // The overlay takes its limits from the view's image, so the view needs one before the load.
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
    // Red, green or blue here would mean that an earlier save was written after the last one.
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
    // The copy's content is a valid overlay, so its suffix is the only reason to skip it.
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
    // Two files fail, yet one box names both. The file with the upper-case suffix is passed over
    // without a word in it.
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
    // The suffix is compared with upper and lower case kept apart, so "x.PNG" becomes "x.PNG.png".
    // A related type does not count either: "y.jpg" gets ".jpeg". "z.png" already ends as asked,
    // and an empty name, which is a cancelled dialog, stays empty.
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
    // Three saves in turn: into a missing folder, of a null image, and a good one that has to be
    // written in spite of the two before it.
    answerSave(path("nowhere/a.png"), "png-Format (*.png)");
    saver.saveImage(image);
    answerSave(path("null.png"), "png-Format (*.png)");
    saver.saveImage(QImage());
    answerSave(path("b.png"), "png-Format (*.png)");
    saver.saveImage(image);
    saver.waitForBatch();
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_TRUE(QFile::exists(path("b.png")));
    // Taken once and kept, because the failures are counted over these lines.
    const auto lines = crumbix::log::Journal::Instance().TakeAll();
    int failures = 0;
    for (const auto& line : lines) {
        failures += line.message.find("Couldn't save image") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(failures, 2);
    // Shown where the user saved, naming the file and the reason.
    // They come in one box or two, as the batches fall.
    const QString all = shown.join('\n');
    EXPECT_TRUE(all.startsWith("Save Image: Couldn't save ")) << all.toStdString();
    EXPECT_TRUE(all.contains(path("nowhere/a.png") + ": ")) << all.toStdString();
    EXPECT_TRUE(all.contains(path("null.png") + ": there is no image")) << all.toStdString();
    EXPECT_FALSE(all.contains(path("b.png"))) << all.toStdString();
}

TEST_F(SavingTest, AutomaticNamesFollowTheAppendixOrderAndTheCounter)
{
    SaveImageSequenceUseCase names(nullptr);
    answerSave(path("shot.png"), "png-Format (*.png)");
    names.selectFileName();
    // Appendices appear in the order they were switched on, here the date and then the counter.
    // Asking for a name uses up a number, so the next one differs.
    names.toggleDate();
    names.toggleCounter();
    const QString date = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_EQ(names.nextFileName(), path("shot_%1_0.png").arg(date));
    EXPECT_EQ(names.nextFileName(), path("shot_%1_1.png").arg(date));
    // Off and on again moves the date behind the counter: the list goes from date, counter to
    // counter and then to counter, date. The count runs on and gives 2.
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
    // Two numbers were used while the dialog was open. Rejecting it must not put the counter back
    // to its value at the opening, or shot_0 would be given out twice.
    names.onRejected();
    EXPECT_EQ(names.nextFileName(), path("shot_2.png"));
}

TEST_F(SavingTest, ATakenAutomaticNameIsSkippedAndJournalled)
{
    // Earlier images of that name on the disk, from before a reset counter or another machine.
    struct Case {
        const char* name;
        void (SaveImageSequenceUseCase::*appendix)();
        QStringList onDisk;
        QStringList expected;
    };
    const QString max = QString::number(std::numeric_limits<int>::max());
    // First row: 0 and 1 are on the disk, so 2 is used, then 3 is skipped and 4 and 5 follow.
    // Second: the plain name and _001 exist, so _002 comes next. Third: the counter is at the
    // largest int and cannot grow, so suffixes are added to its name.
    for (const Case& c : {Case{"counter",
                               &SaveImageSequenceUseCase::toggleCounter,
                               {"shot_0.png", "shot_1.png", "shot_3.png"},
                               {"shot_2.png", "shot_4.png", "shot_5.png"}},
                          Case{"no appendix", nullptr, {"shot.png", "shot_001.png"}, {"shot_002.png", "shot_003.png"}},
                          Case{"the last counter",
                               &SaveImageSequenceUseCase::toggleCounter,
                               {"shot_" + max + ".png"},
                               {"shot_" + max + "_001.png", "shot_" + max + "_002.png"}}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        store({});
        // Stored before the naming object is made, since it reads the counter at its construction.
        if (c.onDisk.first().contains(max)) {
            Settings::instance().setValue("SaveImageSequenceUseCase", "counter", std::numeric_limits<int>::max());
        }
        for (const QString& name : c.onDisk) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("earlier");
        }
        SaveImageSequenceUseCase names(nullptr);
        answerSave(folder.filePath("shot.png"), "png-Format (*.png)");
        names.selectFileName();
        if (c.appendix != nullptr) {
            (names.*c.appendix)();
        }
        names.setActive(true);
        crumbix::log::Journal::Instance().TakeAll();
        {
            SaveImageUseCase saver(0, nullptr);
            saver.setSaveImageSequenceUseCase(&names);
            for (int i = 0; i < c.expected.size(); ++i) {
                // Each save gets its own colour, so the check below proves which image went to
                // which name and not merely that the files exist.
                saver.saveImage(coloured(i));
            }
            saver.waitForBatch();
        }
        for (const QString& name : c.onDisk) {
            EXPECT_EQ(contentOf(folder.filePath(name)), "earlier") << name.toStdString();
        }
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(QImage(folder.filePath(c.expected[i])).convertToFormat(QImage::Format_RGB32), coloured(i))
                << c.expected[i].toStdString();
        }
        EXPECT_TRUE(logged("is taken")) << "the skip is journalled";
        if (c.onDisk.first().contains(max)) {
            EXPECT_EQ(names.counter(), std::numeric_limits<int>::max()) << "the last counter stays rather than wrap";
        }
        EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    }
    // The loop has changed stored settings, among them the largest counter, so the empty group is
    // put back.
    store({});
}

TEST_F(SavingTest, TimeOnlyNamesWithinOneSecondAreAllWrittenInTheirOrder)
{
    SaveImageSequenceUseCase names(nullptr);
    // Names made from the time alone collide within a second, so further saves depend on suffixes.
    nameAutomatically(names, path("shot"), "png", &SaveImageSequenceUseCase::toggleTime);
    constexpr int kSaves = 6;
    {
        SaveImageUseCase saver(0, nullptr);
        saver.setSaveImageSequenceUseCase(&names);
        for (int i = 0; i < kSaves; ++i) {
            saver.saveImage(coloured(i));
            // The second save comes after the first is on the disk, the rest while it is written.
            if (i == 0) {
                saver.waitForBatch();
            }
        }
        saver.waitForBatch();
    }
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    // Sorting gives the order of saving: "." sorts before "_", so the plain name precedes its
    // suffixed ones, and a later second sorts after an earlier one.
    files.sort();
    ASSERT_EQ(files.size(), kSaves) << files.join(' ').toStdString();
    for (int i = 0; i < kSaves; ++i) {
        EXPECT_EQ(QImage(path(files[i])).convertToFormat(QImage::Format_RGB32), coloured(i)) << files[i].toStdString();
    }
}

TEST_F(SavingTest, AnAutomaticNameTakenOnTheDiskMeanwhileKeepsThatFile)
{
    SaveImageSequenceUseCase names(nullptr);
    nameAutomatically(names, path("shot"), "png");
    SaveImageUseCase saver(0, nullptr);
    saver.setSaveImageSequenceUseCase(&names);
    // Another program makes the file after the name was given out, while the image is encoded.
    const SaveImageUseCase::FileWriter real = saver.fileWriter();
    bool made = false;
    // Creates a file of the wanted name just before the real writer runs. NewOnly refuses an
    // existing file, and `made` limits it to once, so the retry under another name meets no new
    // obstacle.
    saver.setFileWriter([real, &made](const QString& name, const QByteArray& content, bool replace) {
        QFile other(name);
        if (!made && other.open(QIODevice::NewOnly)) {
            other.write("other");
            made = true;
        }
        return real(name, content, replace);
    });
    saver.saveImage(coloured(0));
    saver.waitForBatch();
    EXPECT_EQ(contentOf(path("shot_0.png")), "other");
    // The image takes the first free suffix of its name.
    EXPECT_EQ(QImage(path("shot_0_001.png")).convertToFormat(QImage::Format_RGB32), coloured(0));
    EXPECT_TRUE(logged("was taken meanwhile"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    // Two names were tried for one image, yet just one number was used.
    EXPECT_EQ(names.counter(), 1);
    // A name given out with a suffix takes the next suffix of the same name, not one of its own.
    names.toggleCounter();
    QFile earlier(path("shot.png"));
    ASSERT_TRUE(earlier.open(QIODevice::NewOnly));
    earlier.close();
    // Lets the other program strike once more.
    made = false;
    saver.saveImage(coloured(2));
    saver.waitForBatch();
    EXPECT_EQ(contentOf(path("shot_001.png")), "other");
    EXPECT_EQ(QImage(path("shot_002.png")).convertToFormat(QImage::Format_RGB32), coloured(2));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    // A name the user chose in the file dialog, who confirmed it there, is written over.
    names.setActive(false);
    answerSave(path("shot_0.png"), "png-Format (*.png)");
    saver.saveImage(coloured(1));
    saver.waitForBatch();
    EXPECT_EQ(QImage(path("shot_0.png")).convertToFormat(QImage::Format_RGB32), coloured(1));
}

// The suffixed name an image took in place of one taken meanwhile is the one its failure names.
TEST_F(SavingTest, AFailureAfterANameTakenMeanwhileNamesTheSuffixedFile)
{
    SaveImageSequenceUseCase names(nullptr);
    nameAutomatically(names, path("shot"), "png");
    SaveImageUseCase saver(0, nullptr);
    saver.setSaveImageSequenceUseCase(&names);
    const QString taken = path("shot_0.png");
    // The first name is answered with EEXIST, the code for a file that already exists, which sends
    // the saver on to the next suffix. Any other name fails without such a code, and that failure
    // is final.
    saver.setFileWriter([taken](const QString& name, const QByteArray&, bool) {
        return name == taken ? SaveImageUseCase::Written{QStringLiteral("taken"), EEXIST}
                             : SaveImageUseCase::Written{QStringLiteral("the disk failed")};
    });
    saver.saveImage(coloured(0));
    saver.waitForBatch();
    EXPECT_EQ(shown.join('\n').toStdString(),
              ("Save Image: Couldn't save image " + path("shot_0_001.png") + ": the disk failed").toStdString());
}

// Two instances of the program save into one folder under one base name on a slow disk: both
// give out the same names, and their files reach the disk at one moment.
TEST_F(SavingTest, TwoSaversOfOneAutomaticNameKeepEveryImage)
{
    testsupport::HeldDisk disk;
    constexpr int kEach = 3;
    SaveImageSequenceUseCase firstNames(nullptr);
    // Both naming objects start counting at 0 in the same folder, so they give out shot_0, shot_1
    // and shot_2 alike.
    nameAutomatically(firstNames, path("shot"), "png");
    SaveImageSequenceUseCase secondNames(nullptr);
    nameAutomatically(secondNames, path("shot"), "png");
    QVector<QImage> images;
    {
        const auto first = heldSaver(firstNames, disk);
        const auto second = heldSaver(secondNames, disk);
        for (int i = 0; i < kEach; ++i) {
            // Even colours go to the first saver and odd ones to the second, so the six images all
            // differ.
            images << coloured(2 * i) << coloured(2 * i + 1);
            first->saveImage(images[2 * i]);
            second->saveImage(images[2 * i + 1]);
        }
        // The disk stays shut until at least two writes are waiting on it, so that they are let go
        // together.
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() >= 2; }, 10000));
        disk.open();
        first->waitForBatch();
        second->waitForBatch();
    }
    // Hidden files are listed too, so a temporary file left behind would raise the count.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 2 * kEach) << files.join(' ').toStdString();
    for (const QString& file : files) {
        const QImage saved = QImage(path(file)).convertToFormat(QImage::Format_RGB32);
        // Each match is taken out of the list, so an image written twice finds no partner the
        // second time.
        EXPECT_TRUE(images.removeOne(saved)) << file.toStdString() << " is no image asked for, or one twice";
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    EXPECT_EQ(firstNames.counter(), kEach);
    EXPECT_EQ(secondNames.counter(), kEach);
}

// A counter reset over the earlier shots of a day: the names they hold are skipped in one go,
// and said in one journal line rather than one per name, which would empty the journal.
TEST_F(SavingTest, ALongRunOfTakenNamesIsSkippedInOneListingAndOneJournalLine)
{
    constexpr int kEarlier = 20000;
    for (int i = 0; i < kEarlier; ++i) {
        const QByteArray name = QFile::encodeName(path("shot_%1.png").arg(i));
        // O_EXCL makes the call fail for a file that already exists, so the run really consists of
        // 20000 new files, numbered 0 to 19999.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.constData();
        ::close(fd);
    }
    SaveImageSequenceUseCase names(nullptr);
    nameAutomatically(names, path("shot"), "png");
    SaveImageUseCase saver(0, nullptr);
    saver.setSaveImageSequenceUseCase(&names);
    crumbix::log::Journal::Instance().TakeAll();
    // The time is printed for information and has no limit, as it depends on the machine.
    QElapsedTimer click;
    click.start();
    saver.saveImage(coloured(0));
    std::cout << "[ MEASURED ] the save's pass on the GUI thread over " << kEarlier
              << " taken names: " << click.elapsed() << " ms" << std::endl;
    saver.waitForBatch();
    EXPECT_EQ(QImage(path("shot_%1.png").arg(kEarlier)).convertToFormat(QImage::Format_RGB32), coloured(0));
    QStringList taken;
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        const QString message = QString::fromStdString(line.message);
        if (message.contains("is taken")) {
            taken << message;
        }
    }
    // The single line names the first and the last of the skipped files, shot_0 and shot_19999.
    EXPECT_EQ(taken.join('\n').toStdString(),
              ("Automatic image name " + path("shot_0.png") + " is taken, and so are the names after it up to " +
               path("shot_%1.png").arg(kEarlier - 1) + ": skipped")
                  .toStdString())
        << taken.size() << " journal lines";
    // The image took number 20000, so the next to be used is 20001.
    EXPECT_EQ(names.counter(), kEarlier + 1);
}

TEST_F(SavingTest, ImagesQueuedWhenTheSaverGoesAreWritten)
{
    testsupport::HeldDisk disk;
    SaveImageSequenceUseCase names(nullptr);
    nameAutomatically(names, path("shot"), "png");
    {
        const auto saver = heldSaver(names, disk);
        for (int i = 0; i < 4; ++i) {
            saver->saveImage(coloured(i));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() >= 1; }, 10000));
        // The list includes the image whose write is already waiting at the disk, not just those
        // queued behind it.
        EXPECT_EQ(saver->pendingNames(),
                  (QStringList{path("shot_0.png"), path("shot_1.png"), path("shot_2.png"), path("shot_3.png")}));
        // Opened before the block ends: the saver writes out its queue when it is destroyed, which
        // it could not do on a disk that is still held.
        disk.open();
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(QFile::exists(path("shot_%1.png").arg(i))) << i;
    }
}

TEST_F(SavingTest, GivingUpJournalsEachImageLeftAndHandsTheirNamesOutAgain)
{
    testsupport::HeldDisk disk;
    SaveImageSequenceUseCase names(nullptr);
    nameAutomatically(names, path("shot"), "png");
    {
        const auto saver = heldSaver(names, disk);
        for (int i = 0; i < 4; ++i) {
            saver->saveImage(coloured(i));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() >= 1; }, 10000));
        crumbix::log::Journal::Instance().TakeAll();
        // Called while the first write is held, so one image is under way and three are waiting.
        // Only the waiting ones are dropped; the first is completed once the disk opens.
        saver->giveUp();
        disk.open();
    }
    EXPECT_TRUE(QFile::exists(path("shot_0.png"))) << "the image being written when the user gave up";
    QStringList dropped;
    for (const auto& line : crumbix::log::Journal::Instance().TakeAll()) {
        dropped << QString::fromStdString(line.message);
    }
    EXPECT_EQ(dropped, (QStringList{"Image " + path("shot_1.png") + " not saved: given up at the close",
                                    "Image " + path("shot_2.png") + " not saved: given up at the close",
                                    "Image " + path("shot_3.png") + " not saved: given up at the close"}));
    EXPECT_FALSE(QFile::exists(path("shot_1.png")));
    // Four numbers were given out and three came back, so the next image would be shot_1.
    EXPECT_EQ(names.counter(), 1);
}

TEST_F(SavingTest, ASavePastTheQueuedBytesIsRefusedWithoutUsingAName)
{
    testsupport::HeldDisk disk;
    SaveImageSequenceUseCase names(nullptr);
    nameAutomatically(names, path("shot"), "png");
    const auto saver = heldSaver(names, disk);
    // A 16 x 8 image of four bytes a pixel takes 512 bytes, so the limit is 1024: two images fit
    // while the disk is held, and the third is refused.
    saver->setQueueLimit(2 * coloured(0).sizeInBytes());
    QStringList messages;
    QObject::connect(saver.get(), &SaveImageUseCase::statusMessage, [&](const QString& text) { messages << text; });
    for (int i = 0; i < 3; ++i) {
        saver->saveImage(coloured(i));
    }
    EXPECT_EQ(messages, QStringList{"Image not saved: images are still being written."});
    // Still 2 after three saves: the refused image took no number, and so the next one accepted
    // becomes shot_2.
    EXPECT_EQ(names.counter(), 2);
    disk.open();
    saver->waitForBatch();
    // The queue is empty again by now, so another save fits and must bring no message.
    messages.clear();
    saver->saveImage(coloured(3));
    saver->waitForBatch();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QFile::exists(path("shot_2.png"))) << "the bound is of what waits, not of what was written";
    EXPECT_FALSE(QFile::exists(path("shot_3.png")));
}

// Under automatic names a streaming camera's frame is saved once, by camera; a stopped camera's
// image may be saved again, and so may a frame whose save failed.
TEST_F(SavingTest, AStreamingCamerasFrameIsSavedOnceUnderAutomaticNames)
{
    using Source = SaveImageUseCase::Source;
    const QImage a = coloured(0);
    const QImage b = coloured(1);
    struct Save {
        QImage image;
        Source source;
        bool diskFails;
    };
    struct Case {
        const char* what;
        QVector<Save> saves;
        int written;
        QStringList messages;
    };
    const QString again = "Image not saved: the camera has sent no new image since the last one saved.";
    // Copies of a QImage share its cache key, so passing `a` twice offers the same frame twice.
    // coloured(2) and coloured(3) have keys of their own, and the fourth member of the source ties
    // them to frame `a`. The third member is true in the rows of a streaming camera.
    const Case rows[] = {
        {"a stopped camera", {{a, {"A"}, false}, {a, {"A"}, false}}, 2, {}},
        {"a streaming camera", {{a, {"A", false, true}, false}, {a, {"A", false, true}, false}}, 1, {again}},
        {"a streaming camera and another between",
         {{a, {"A", false, true}, false}, {b, {"B", false, true}, false}, {a, {"A", false, true}, false}},
         2,
         {again}},
        {"a frame whose save failed", {{a, {"A", false, true}, true}, {a, {"A", false, true}, false}}, 1, {}},
        // Annotations drawn over the frame make a new image on every save.
        {"a streaming camera's frame under annotations",
         {{coloured(2), {"A", false, true, a.cacheKey()}, false},
          {coloured(3), {"A", false, true, a.cacheKey()}, false}},
         1,
         {again}},
        {"a frame under annotations whose save failed",
         {{coloured(2), {"A", false, true, a.cacheKey()}, true},
          {coloured(3), {"A", false, true, a.cacheKey()}, false}},
         1,
         {}},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir folder;
        SaveImageSequenceUseCase names(nullptr);
        nameAutomatically(names, folder.filePath("shot"), "png");
        SaveImageUseCase saver(0, nullptr);
        saver.setSaveImageSequenceUseCase(&names);
        QStringList messages;
        QObject::connect(&saver, &SaveImageUseCase::statusMessage, [&](const QString& text) { messages << text; });
        const SaveImageUseCase::FileWriter real = saver.fileWriter();
        for (const Save& save : row.saves) {
            // Set anew for each save, so that one save can fail and the next succeed. It refers to
            // `save`, which stays valid because the batch is waited for within the same turn.
            saver.setFileWriter([&](const QString& name, const QByteArray& content, bool replace) {
                return save.diskFails ? QStringLiteral("the disk failed") : real(name, content, replace);
            });
            saver.saveImage(save.image, save.source);
            // Whether a frame may be saved again depends on how its last save ended, so that has
            // to be settled before the next one.
            saver.waitForBatch();
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), row.written);
        EXPECT_EQ(messages.join('\n').toStdString(), row.messages.join('\n').toStdString());
    }
}

TEST_F(SavingTest, ALostCameraSavesItsLastImageOnceUnderAnAutomaticName)
{
    SaveImageSequenceUseCase names(nullptr);
    nameAutomatically(names, path("shot"), "png");
    SaveImageUseCase saver(0, nullptr);
    saver.setSaveImageSequenceUseCase(&names);
    QStringList messages;
    QObject::connect(&saver, &SaveImageUseCase::statusMessage, [&](const QString& text) { messages << text; });
    const QImage frozen = coloured(0);
    for (int i = 0; i < 3; ++i) {
        // The flag marks the camera as lost. The first save goes through with a notice, and the
        // repeats are refused because the frozen image is already on the disk.
        saver.saveImage(frozen, true);
    }
    saver.waitForBatch();
    EXPECT_TRUE(QFile::exists(path("shot_0.png")));
    EXPECT_FALSE(QFile::exists(path("shot_1.png")));
    EXPECT_EQ(names.counter(), 1);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0], "The camera is lost: the image saved is the last one it sent.");
    EXPECT_EQ(messages[2], "Image not saved: the camera is lost, and its last image is saved already.");
    // A name the user chooses still takes it, and is told so.
    names.setActive(false);
    answerSave(path("chosen.png"), "png-Format (*.png)");
    messages.clear();
    saver.saveImage(frozen, true);
    saver.waitForBatch();
    EXPECT_TRUE(QFile::exists(path("chosen.png")));
    EXPECT_EQ(messages, QStringList{"The camera is lost: the image saved is the last one it sent."});
}

TEST_F(SavingTest, ABatchOntoAFullDiskIsOneBoxAndStopsAtTheFirstImage)
{
    testsupport::FullDisk disk;
    // mount() returns the reason when it cannot set up the 1 MiB disk, and the test is then
    // skipped instead of failing.
    const QString skip = disk.mount(1 << 20);
    if (!skip.isEmpty()) {
        GTEST_SKIP() << skip.toStdString();
    }
    ASSERT_TRUE(disk.fillBut(0));
    testsupport::HeldDisk held;
    SaveImageSequenceUseCase names(nullptr);
    SaveImageUseCase saver(0, nullptr);
    saver.setSaveImageSequenceUseCase(&names);
    // Atomic, since the writer may count on another thread than the one that reads it here. The
    // counting is inside the held part, so a write is counted when it is let through.
    std::atomic<int> writes{0};
    const SaveImageUseCase::FileWriter real = saver.fileWriter();
    saver.setFileWriter(held.over(
        SaveImageUseCase::FileWriter([&writes, real](const QString& name, const QByteArray& content, bool replace) {
            ++writes;
            return real(name, content, replace);
        })));
    // The first image goes elsewhere and holds the batch, so that the rest come as one.
    answerSave(path("first.png"), "png-Format (*.png)");
    // Goes to the ordinary folder, so it succeeds and is no part of the failures reported later.
    saver.saveImage(coloured(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.arrived() >= 1; }, 10000));
    nameAutomatically(names, disk.path("shot"), "png");
    constexpr int kOnTheFullDisk = 6;
    for (int i = 0; i < kOnTheFullDisk; ++i) {
        saver.saveImage(coloured(i + 1));
    }
    held.open();
    saver.waitForBatch();
    EXPECT_TRUE(QFile::exists(path("first.png")));
    // One write for first.png and one for shot_0. The remaining five are given up untried, as they
    // go to the same full disk.
    EXPECT_EQ(writes, 2) << "the batch stops at the first full write";
    ASSERT_EQ(shown.size(), 1) << shown.join("\n---\n").toStdString();
    // The system's own text for a full disk is asked for, so the comparison does not depend on the
    // language it is in.
    const QString noRoom = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // The count fills %1 first. The three texts then fill %2, %3 and %4 together, and the reason
    // in %3 appears twice.
    EXPECT_EQ(shown[0], QStringLiteral("Save Image: Couldn't save %1 images.\nFirst: %2: %3\nLast: %4: %3 (not tried)")
                            .arg(kOnTheFullDisk)
                            .arg(disk.path("shot_0.png"), noRoom, disk.path("shot_5.png")));
    const QStringList details = shownDetails.value(0).split('\n');
    ASSERT_EQ(details.size(), kOnTheFullDisk) << shownDetails.value(0).toStdString();
    // The box's text names the first and the last image, while the details have a line for each,
    // so index 3 is shot_3.
    EXPECT_EQ(details[3], disk.path("shot_3.png") + ": " + noRoom + " (not tried)");
    // Just the file that fills the disk is there: no partly written image stays behind.
    EXPECT_EQ(disk.files(), QStringList{testsupport::FullDisk::kFiller});
    // None of their names was used: the next image, once there is room, takes the first.
    EXPECT_EQ(names.counter(), 0);
}

TEST_F(SavingTest, AStoredNegativeCounterKeepsItsSign)
{
    // The counter can come back as a number or, from a settings file, as text. Both forms have to
    // give -3 and count upwards to -2.
    for (const QVariant& stored : {QVariant(-3), QVariant(QStringLiteral("-3"))}) {
        store({});
        Settings::instance().setValue("SaveImageSequenceUseCase", "counter", stored);
        crumbix::log::Journal::Instance().TakeAll();
        SaveImageSequenceUseCase names(nullptr);
        // No journal line about the counter means that the value was accepted and not replaced.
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
    // 2147483648 and -2147483649 lie one step outside the int range. A floating 2.0 is refused
    // although it is whole. In the last row one bad element discards the whole list, so the good
    // "1" is not kept either.
    for (const Case& c : {Case{"counter", QStringLiteral("2147483648")}, Case{"counter", QStringLiteral("-2147483649")},
                          Case{"counter", QStringLiteral("1.5")}, Case{"counter", 2.0},
                          Case{"counter", QStringLiteral("many")}, Case{"active", QStringLiteral("maybe")},
                          Case{"fileTypeStr", QStringLiteral("nope")}, Case{"fileTypeStr", QStringList{"a", "b"}},
                          Case{"appendixSequence", QStringList{"1", "x"}}}) {
        store({});
        Settings::instance().setValue("SaveImageSequenceUseCase", c.key, c.stored);
        crumbix::log::Journal::Instance().TakeAll();
        SaveImageSequenceUseCase loaded(nullptr);
        // The journal line names the group and the key, so a reader can find the entry that was
        // refused.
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
    // Active, but with no base name to build on, so the saver falls back to the dialog. The empty
    // answer stands for a cancel.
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
    // Now a base name is set and no appendix is on, so the automatic name is the plain one.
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
    // An absent value and an empty text both mean no appendix. A single number arrives as text and
    // several as a list, and a list of real numbers is read as well, with their order kept.
    for (const Case& c : {Case{QVariant(), {}}, Case{QVariant(QString()), {}}, Case{QVariant(QString("2")), {2}},
                          Case{QVariant(QStringList{"1", "0"}), {1, 0}}, Case{QVariantList{5, 2}, {5, 2}}}) {
        store(c.stored);
        SaveImageSequenceUseCase loaded(nullptr);
        EXPECT_EQ(loaded.appendices(), c.expected) << c.stored.toString().toStdString();
        // 2 is the counter's number in the list, so the button offers to remove it exactly when
        // the list contains 2.
        EXPECT_EQ(loaded.counterButton()->text(), c.expected.contains(2) ? "Remove counter" : "Add counter");
    }
    store({});
}

TEST_F(SavingTest, AppendicesAreStoredInTheirOrder)
{
    {
        // The block ends the first object before the second is made, so what the second reads can
        // only come from the settings.
        SaveImageSequenceUseCase names(nullptr);
        names.toggleTime();
        names.toggleCounter();
    }
    SaveImageSequenceUseCase loaded(nullptr);
    // The time has number 0 and the counter 2, in the order they were switched on.
    EXPECT_EQ(loaded.appendices(), (QList<int>{0, 2}));
}

TEST_F(SavingTest, NoStoredSettingsMeansOffAndASingleDot)
{
    SaveImageSequenceUseCase names(nullptr);
    EXPECT_FALSE(names.isActive());
    // The dot is the separator between a base name and a type that are both empty.
    EXPECT_EQ(names.preview(), ".");
    EXPECT_EQ(names.counterButton()->text(), "Add counter");
    EXPECT_FALSE(names.counterButton()->isEnabled());
}

TEST_F(SavingTest, TheWaitingBoxAnswersOnceAndGoesUnansweredWhenTakenAway)
{
    // SetUp() put replacements in place; the real waiting box is what this test needs.
    WindowDialogs::reset();
    QWidget window;
    window.show();
    // Looks for visible dialogs only, since a closed box can remain a child of the window until it
    // is deleted.
    const auto find = [&]() -> QDialog* {
        for (QDialog* dialog : window.findChildren<QDialog*>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    };
    const auto buttonOf = [](QDialog* dialog, const QString& text) -> QPushButton* {
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    };
    struct Case {
        const char* choice;
        std::vector<bool> answers;
    };
    // The button that gives up answers true, Cancel answers false, and a box taken away by the
    // program gives no answer at all, which the empty list stands for.
    for (const Case& c : {Case{"Give up", {true}}, Case{"Cancel", {false}}, Case{nullptr, {}}}) {
        std::vector<bool> answers;
        WindowDialogs::instance().waiting.show(&window, "Saving", "2 left", "a\nb", "Give up",
                                               [&](bool gaveUp) { answers.push_back(gaveUp); });
        QDialog* box = find();
        ASSERT_NE(box, nullptr);
        // The open box takes the new text; the check reads it from the same dialog object.
        WindowDialogs::instance().waiting.update("1 left", "b");
        EXPECT_EQ(box->findChild<QLabel*>()->text(), "1 left");
        if (c.choice != nullptr) {
            QPushButton* choice = buttonOf(box, c.choice);
            ASSERT_NE(choice, nullptr) << c.choice;
            QTest::mouseClick(choice, Qt::LeftButton);
        }
        // Also called after a button was clicked, where it must not add a second answer.
        WindowDialogs::instance().waiting.close();
        // Lets closing and deletion that are still pending run before the answers are counted and
        // the box is looked for again.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, c.answers) << (c.choice != nullptr ? c.choice : "taken away");
        EXPECT_EQ(find(), nullptr);
    }
}
