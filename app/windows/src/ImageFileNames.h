// The image-format filters of the save dialogs and the suffix a chosen filter stands for.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "windows/SaveImageUseCase.h"

class QWidget;

namespace imagefilenames {

// One "<format>-Format (*.<format>)" entry per format the toolkit writes, joined by ";;".
QString writerFilters();

// The suffix of a filter entry: the text behind its first "." up to the next one, without ")".
QString suffixOfFilter(const QString& filter);

// Writes one journal line of the image and overlay savers.
void logLine(const QString& message, int level);

// Shows the failures of one batch of files in one message box; nothing when there are none.
void showFailures(QWidget* parent, const QString& title, const QStringList& failures);

// One box for the images of a batch that were not saved: one names its file and reason, more
// are counted, with the first and the last named and all of them in the box's details.
void showImageFailures(QWidget* parent, const QString& title, const QVector<SaveImageUseCase::Failure>& failures);

// Whether anything holds the name, a dangling link included.
bool isTaken(const QString& fileName);

// The last suffix a taken automatic name may get; suffixes have three digits, so that they sort
// in the order they were given.
constexpr int kLastSuffix = 999;
// `fileName` with "_<number>" before the dot of its type.
QString suffixed(const QString& fileName, int number);

// The name of `fileName` within its folder.
QString nameInFolder(const QString& fileName);
// Every name in the folder of `fileName`, in one listing, a dangling link's included; false
// where the folder cannot be read or holds more than `mostEntries` entries, whose listing would
// hold up the window.
bool listFolder(const QString& fileName, QSet<QString>* names, int mostEntries);

}  // namespace imagefilenames
