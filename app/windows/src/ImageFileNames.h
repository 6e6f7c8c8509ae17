// The image-format filters of the save dialogs and the suffix a chosen filter stands for.
#pragma once

#include <QString>
#include <QStringList>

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

}  // namespace imagefilenames
