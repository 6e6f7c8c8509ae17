/*
 * Makes up the automatic names of saved images from a base path, the appendices in the order they
 * were added, and a file type. The dialog edits these parts, Settings keeps them, and Cancel loads
 * the stored ones again. nextFileName gives out a name: freeName composes it and gets past taken
 * ones by counting on or by a suffix, and the counter is stored at once. counter_ is the number
 * for the next name, so after a name is given out it is already ahead of the preview.
 */
#include "windows/SaveImageSequenceUseCase.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <limits>

#include "ImageFileNames.h"
#include "framework/Settings.h"
#include "framework/StoredGroup.h"
#include "windows/WindowDialogs.h"

namespace {

const QString kSequenceGroup = QStringLiteral("SaveImageSequenceUseCase");
// The counter skips at most so many taken names per save before the suffix takes over.
constexpr int kMostSkips = 100000;
// A short run of taken names is looked up name by name; only a longer one lists the folder, and
// only a folder of so many entries at most, since one of unrelated files would hold up the window.
constexpr int kSkipsBeforeListing = 16;
constexpr int kMostListedEntries = 200000;

// The INI file gives back no element as nothing, a list of several as texts, and a list of one
// as the list itself (a stored list of texts of one element as that text).
QVariantList asList(const QVariant& value)
{
    if (value.type() == QVariant::List) {
        return value.toList();
    }
    if (value.type() == QVariant::StringList) {
        QVariantList list;
        for (const QString& text : value.toStringList()) {
            list << text;
        }
        return list;
    }
    if (value.type() == QVariant::String && !value.toString().isEmpty()) {
        return {value};
    }
    return {};
}

// Every element an integer, or no list at all.
bool readAppendices(const QVariant& value, QList<int>* appendices)
{
    // An invalid value means that nothing is stored and passes as an empty list; a type other than
    // list or text is refused.
    if (value.isValid() && value.type() != QVariant::List && value.type() != QVariant::StringList &&
        value.type() != QVariant::String) {
        return false;
    }
    for (const QVariant& element : asList(value)) {
        bool ok = false;
        // A text such as "2" converts too. One element that does not convert discards those before
        // it, so the caller gets the whole sequence or none of it.
        appendices->append(element.toInt(&ok));
        if (!ok) {
            appendices->clear();
            return false;
        }
    }
    return true;
}

// A type the image writer does not know would only ever give names that are not written.
bool isWritableType(const QString& type)
{
    // An empty type passes, as it stands for none chosen yet.
    return type.isEmpty() || QImageWriter::supportedImageFormats().contains(type.toLatin1());
}

}  // namespace

SaveImageSequenceUseCase::SaveImageSequenceUseCase(QWidget* parent) : liblumeyard::UseCaseController(nullptr)
{
    // The widgets must exist before loadSettings fills them. The signals are connected only
    // afterwards, so the first load sets the check box without calling setActive through it.
    setupDialog(parent);
    loadSettings();
    auto* buttons = dialog_->findChild<QDialogButtonBox*>();
    connect(dialog_, &QDialog::accepted, this, &SaveImageSequenceUseCase::onAccepted);
    // The button box is not tied to the dialog's own accept and reject, so its signals are
    // connected apart from the dialog's, which also come from Escape or from closing the window.
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveImageSequenceUseCase::onAccepted);
    connect(dialog_, &QDialog::rejected, this, &SaveImageSequenceUseCase::onRejected);
    connect(buttons, &QDialogButtonBox::rejected, this, &SaveImageSequenceUseCase::onRejected);
    connect(checkBox_, &QCheckBox::toggled, this, &SaveImageSequenceUseCase::setActive);
    connect(browseButton_, &QPushButton::pressed, this, &SaveImageSequenceUseCase::selectFileName);
    connect(counterButton_, &QPushButton::pressed, this, &SaveImageSequenceUseCase::toggleCounter);
    connect(timeButton_, &QPushButton::pressed, this, &SaveImageSequenceUseCase::toggleTime);
    connect(dateButton_, &QPushButton::pressed, this, &SaveImageSequenceUseCase::toggleDate);
    connect(resetButton_, &QPushButton::pressed, this, &SaveImageSequenceUseCase::resetCounter);
}

SaveImageSequenceUseCase::~SaveImageSequenceUseCase()
{
    // Has to precede the delete, since saveSettings reads a field of the dialog.
    saveSettings();
    delete dialog_;
}

void SaveImageSequenceUseCase::setupDialog(QWidget* parent)
{
    dialog_ = new QDialog(parent);
    dialog_->setWindowTitle("Settings for automatic image names");
    dialog_->setWindowFlags(dialog_->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(dialog_);
    auto* box = new QGroupBox(dialog_);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(10);
    checkBox_ = new QCheckBox("Enable automatic image name generation for saved images", box);
    fileNameField_ = new QLineEdit(box);
    fileNameField_->setReadOnly(true);
    previewField_ = new QLineEdit(box);
    previewField_->setReadOnly(true);
    browseButton_ = new QPushButton("...", box);
    // The texts of the counter, time and date buttons are also their state: toggle compares them
    // with "Add ..." and "Remove ...", and loadSettings sets them in the same wording.
    counterButton_ = new QPushButton("Add counter", box);
    timeButton_ = new QPushButton("Add time", box);
    dateButton_ = new QPushButton("Add date", box);
    resetButton_ = new QPushButton("Reset counter", box);
    grid->addWidget(checkBox_, 0, 0, 1, 3);
    grid->addWidget(new QLabel("Filename:", box), 1, 0);
    grid->addWidget(fileNameField_, 1, 1, 1, 3);
    grid->addWidget(browseButton_, 1, 4);
    grid->addWidget(new QLabel("Preview:", box), 2, 0);
    grid->addWidget(previewField_, 2, 1, 1, 3);
    grid->addWidget(counterButton_, 3, 1);
    grid->addWidget(timeButton_, 3, 2);
    grid->addWidget(dateButton_, 3, 3);
    grid->addWidget(resetButton_, 4, 1);
    layout->addWidget(box);
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog_));
}

QString SaveImageSequenceUseCase::preview() const
{
    return previewField_->text();
}

QString SaveImageSequenceUseCase::fileNameField() const
{
    return fileNameField_->text();
}

void SaveImageSequenceUseCase::updateFileName()
{
    composeFileName(QDateTime::currentDateTime());
    showFileName();
}

// Joins the base name and its appendices without the file type: "/data/shot" with the counter at 7
// and then the time gives "/data/shot_7_14-05-09". The moment is passed in so that date and time
// within a name agree, and so that all names tried for one save share it.
void SaveImageSequenceUseCase::composeFileName(const QDateTime& now)
{
    composedName_ = baseName_;
    for (int appendix : appendices_) {
        switch (static_cast<FileNameAppendix>(appendix)) {
            case FileNameAppendix::Counter:
                composedName_ += "_" + QString::number(counter_);
                break;
            case FileNameAppendix::Date:
                composedName_ += "_" + now.toString("yyyy-MM-dd");
                break;
            case FileNameAppendix::Time:
                composedName_ += "_" + now.toString("hh-mm-ss");
                break;
        }
    }
}

void SaveImageSequenceUseCase::showFileName()
{
    // The preview shows the full path, the other field only the base name within its folder.
    previewField_->setText(composedName_ + "." + fileType_);
    fileNameField_->setText(baseName_.mid(baseName_.lastIndexOf('/') + 1));
}

void SaveImageSequenceUseCase::advanceCounter()
{
    // The last counter stays rather than wrap; a taken name then gets a suffix.
    if (counter_ < std::numeric_limits<int>::max()) {
        ++counter_;
    }
}

// Returns a name that neither the disk nor `taken` holds, or an empty one when the suffixes are
// used up too. `taken` may be an empty function; it lets a caller rule out names that are not on
// the disk. Afterwards counter_ stands one past the last number composed, unless it has reached
// its maximum.
QString SaveImageSequenceUseCase::freeName(const std::function<bool(const QString&)>& taken)
{
    const auto isTaken = [&](const QString& name) { return (taken && taken(name)) || imagefilenames::isTaken(name); };
    // Whether the name that follows differs from this one. The fields show only the name given
    // out, not each one skipped on the way.
    const QDateTime now = QDateTime::currentDateTime();
    const auto compose = [this, &now] {
        composeFileName(now);
        // A counter at its maximum stays put and makes the result false, just as a name without a
        // counter does. Composing again would then only repeat the same name.
        const int used = counter_;
        advanceCounter();
        return counter_ != used && appendices_.contains(static_cast<int>(FileNameAppendix::Counter));
    };
    bool counted = compose();
    QString name = composedName_ + "." + fileType_;
    // Without a counter there is nothing to count on, and a taken name goes straight to the
    // suffixes.
    if (counted && isTaken(name)) {
        name = skipTaken(name, taken, compose);
    }
    showFileName();
    // 0 stands for a name given out without a suffix.
    lastSuffix_ = 0;
    lastUnsuffixed_ = name;
    // Looked up once more because skipTaken may stop on a taken name, at its limit of skips or at
    // the last counter.
    if (!isTaken(name)) {
        return name;
    }
    // A taken "shot.png" is tried as "shot_001.png", "shot_002.png" and so on up to
    // "shot_999.png".
    for (int suffix = 1; suffix <= imagefilenames::kLastSuffix; ++suffix) {
        const QString next = imagefilenames::suffixed(name, suffix);
        if (!isTaken(next)) {
            lastSuffix_ = suffix;
            imagefilenames::logLine(QStringLiteral("Automatic image name %1 is taken: %2 instead").arg(name, next), 1);
            return next;
        }
    }
    imagefilenames::logLine(QStringLiteral("Automatic image name %1 is taken, and so are its suffixes up to _%2")
                                .arg(name)
                                .arg(imagefilenames::kLastSuffix),
                            2);
    return {};
}

// Earlier shots of a reset counter may hold thousands of the names that follow: past the first
// few they are looked up in one listing of the folder, not on the disk one by one, and journalled
// as one run.
QString SaveImageSequenceUseCase::skipTaken(QString name, const std::function<bool(const QString&)>& taken,
                                            const std::function<bool()>& compose)
{
    QSet<QString> listed;
    bool whole = false;
    const auto isTaken = [&](const QString& candidate) {
        // `taken` is asked either way; the listing replaces only the look-up on the disk. A file
        // created after the listing goes unnoticed here, but freeName checks the final name on the
        // disk again.
        return (taken && taken(candidate)) ||
               (whole ? listed.contains(imagefilenames::nameInFolder(candidate)) : imagefilenames::isTaken(candidate));
    };
    const QString first = name;
    QString last;
    int skips = 0;
    // With the counter at 5 and the names 5 to 7 taken, three rounds lead to name 8 and leave
    // counter_ at 9, and the journal names 5 and 7 as the ends of the run. A round that could not
    // count on ends the loop, its name left for the caller to check.
    for (bool counted = true; counted && skips < kMostSkips && isTaken(name); ++skips) {
        last = name;
        counted = compose();
        name = composedName_ + "." + fileType_;
        // Reached once, at the 16th skip. The names differ only behind baseName_, so one folder
        // holds them all. If the listing fails, `whole` stays false and the names are looked up
        // one by one as before.
        if (skips + 1 == kSkipsBeforeListing) {
            whole = imagefilenames::listFolder(name, &listed, kMostListedEntries);
        }
    }
    if (skips == 1) {
        imagefilenames::logLine(QStringLiteral("Automatic image name %1 is taken: skipped").arg(first), 1);
    } else if (skips > 1) {
        imagefilenames::logLine(QStringLiteral("Automatic image name %1 is taken, and so are the names after it up "
                                               "to %2: skipped")
                                    .arg(first, last),
                                1);
    }
    return name;
}

QString SaveImageSequenceUseCase::nextFileName(const std::function<bool(const QString&)>& taken)
{
    const QString name = freeName(taken);
    // Stored at once: a cancelled settings dialog, or an end without the destructor, must not
    // bring back a counter whose names have been written.
    Settings::instance().setValue(kSequenceGroup, QStringLiteral("counter"), counter_);
    return name;
}

void SaveImageSequenceUseCase::giveBack(int from, int to)
{
    // Takes back the numbers from `from` up to, but not including, `to`, and only while none has
    // been drawn since. giveBack(5, 8) sets a counter of 8 back to 5; a counter of 9 stays, or the
    // number 8 would be given out twice.
    if (counter_ != to || from == to) {
        return;
    }
    counter_ = from;
    updateFileName();
    Settings::instance().setValue(kSequenceGroup, QStringLiteral("counter"), counter_);
}

void SaveImageSequenceUseCase::showSettingsDialog()
{
    // Stores the present state first, so that a later Cancel returns to it; loading it again
    // brings the controls and the preview in line.
    saveSettings();
    loadSettings();
    dialog_->show();
}

void SaveImageSequenceUseCase::setActive(bool active)
{
    // The check box is left out, or a disabled dialog could not be enabled again.
    for (QWidget* control : std::initializer_list<QWidget*>{fileNameField_, previewField_, browseButton_,
                                                            counterButton_, timeButton_, dateButton_, resetButton_}) {
        control->setEnabled(active);
    }
    active_ = active;
}

void SaveImageSequenceUseCase::onAccepted()
{
    // Saving has to come before closing: close() on a visible dialog rejects it, and onRejected
    // then loads the settings again, by now the new ones.
    saveSettings();
    if (dialog_->isVisible()) {
        dialog_->close();
    }
}

void SaveImageSequenceUseCase::onRejected()
{
    loadSettings();
    // Closing rejects the dialog and so calls this method a second time. The dialog is hidden by
    // then, and the test ends the recursion.
    if (dialog_->isVisible()) {
        dialog_->close();
    }
}

void SaveImageSequenceUseCase::resetCounter()
{
    // Changes the counter in memory only, so Cancel can still bring back the stored one.
    counter_ = 0;
    updateFileName();
}

void SaveImageSequenceUseCase::toggle(QPushButton* button, FileNameAppendix appendix, const QString& what)
{
    if (button->text() == "Add " + what) {
        // Appended at the end, so the order of the clicks is the order within the name. Removing
        // the counter from counter and time and adding it again puts it behind the time.
        appendices_.append(static_cast<int>(appendix));
        button->setText("Remove " + what);
    } else if (button->text() == "Remove " + what) {
        appendices_.removeOne(static_cast<int>(appendix));
        button->setText("Add " + what);
    }
    updateFileName();
}

void SaveImageSequenceUseCase::toggleCounter()
{
    toggle(counterButton_, FileNameAppendix::Counter, "counter");
}

void SaveImageSequenceUseCase::toggleTime()
{
    toggle(timeButton_, FileNameAppendix::Time, "time");
}

void SaveImageSequenceUseCase::toggleDate()
{
    toggle(dateButton_, FileNameAppendix::Date, "date");
}

void SaveImageSequenceUseCase::selectFileName()
{
    QString selectedFilter;
    const QString name = WindowDialogs::instance().getSaveFileName(
        nullptr, "Select filename", QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        imagefilenames::writerFilters(), &selectedFilter);
    // A cancelled file dialog leaves base name and type as they were.
    if (name.isEmpty()) {
        return;
    }
    fileType_ = imagefilenames::suffixOfFilter(selectedFilter);
    const QString suffix = "." + fileType_;
    // The type comes from the filter, not from the name typed. With "png" chosen, "/data/shot" and
    // "/data/shot.png" both give the base "/data/shot", while "/data/shot.jpg" keeps its ending
    // and leads to "/data/shot.jpg.png".
    baseName_ = name.endsWith(suffix) ? name.left(name.size() - suffix.size()) : name;
    updateFileName();
}

void SaveImageSequenceUseCase::loadSettings()
{
    const StoredGroup stored(kSequenceGroup);
    active_ = stored.boolean("active", false);
    // A negative counter is a counter too: its names carry the minus sign.
    counter_ = stored.integer("counter", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0);
    fileType_ = stored.text("fileTypeStr", QString());
    if (!isWritableType(fileType_)) {
        stored.refuse("fileTypeStr");
        fileType_.clear();
    }
    baseName_ = stored.text("fileNameShortStr", QString());
    // All three go back to "Add" first, because the loop below only ever sets "Remove"; an
    // appendix dropped by Cancel would otherwise keep its old text.
    counterButton_->setText("Add counter");
    dateButton_->setText("Add date");
    timeButton_->setText("Add time");
    appendices_.clear();
    if (!readAppendices(stored.raw("appendixSequence"), &appendices_)) {
        stored.refuse("appendixSequence");
    }
    for (const int appendix : qAsConst(appendices_)) {
        // These are the values of FileNameAppendix as toggle stores them, so renumbering that type
        // would change the meaning of stored sequences.
        switch (appendix) {
            case 2:
                counterButton_->setText("Remove counter");
                break;
            case 1:
                dateButton_->setText("Remove date");
                break;
            case 0:
                timeButton_->setText("Remove time");
                break;
            // An unknown number stays in the sequence and is saved again, but it has no button.
            default:
                break;
        }
    }
    updateFileName();
    checkBox_->setChecked(active_);
    // Called directly because the check box emits toggled only when its state changes, which would
    // leave the controls unset if it already matches.
    setActive(active_);
}

void SaveImageSequenceUseCase::saveSettings()
{
    // The sequence keeps its order, since that is the order of the appendices in the name.
    QVariantList sequence;
    for (int appendix : appendices_) {
        sequence << appendix;
    }
    QMap<QString, QVariant> values;
    values.insert("active", active_);
    values.insert("fileNameShort", fileNameField_->text());
    values.insert("counter", counter_);
    // This entry and "fileNameShort" are derived from the others; loadSettings does not read them
    // but composes both anew.
    values.insert("fileNameWithoutType", composedName_);
    values.insert("fileTypeStr", fileType_);
    values.insert("fileNameShortStr", baseName_);
    values.insert("appendixSequence", sequence);
    Settings::instance().setValues(kSequenceGroup, values);
}
