// What a reader sees of a text that a widget shows in a text format (a tool tip and an item's
// tool-tip role in the automatic one): the toolkit takes it for rich text when it looks like
// markup, and rich text loads the images it names from their paths. The document is only
// parsed, never laid out, so that no image named in a test is opened here either.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <functional>

namespace testsupport {

struct ShownText {
    QString text;
    int images = 0;  // images the shown text would load
};

inline ShownText shownText(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) {
        return {text, 0};
    }
    QTextDocument document;
    document.setHtml(text);
    ShownText shown{document.toPlainText(), 0};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            shown.images += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        }
    }
    return shown;
}

// Runs `open`, which shows a modal message box, and answers the box's text as shown. The box
// is closed as soon as it is seen, any other modal window after a bound.
inline ShownText shownInModalBox(const std::function<void()>& open)
{
    ShownText shown;
    QElapsedTimer waited;
    waited.start();
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown = shownText(box->text(), box->textFormat());
            box->done(0);
        } else if (modal != nullptr && waited.elapsed() > 5000) {
            modal->close();
        }
    });
    watch.start();
    open();
    return shown;
}

}  // namespace testsupport
