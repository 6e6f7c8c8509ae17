/*
 * Builds a modal about box from a form and fills its labels from code. The constructor and a
 * language change both go through applyTexts, so the labels follow the current translation. A
 * click on the link is passed to aboutDialogs(), so whichever object is installed there decides
 * what opens.
 */
#include "AboutDialog.h"

#include <QEvent>
#include <QPixmap>

#include "AboutDialogs.h"
#include "ui_AboutDialog.h"

namespace {
constexpr int logoHeight = 30;
const char* const version = "1.4.4.10";
const char* const rights = "Copyright (C) Quovera, 2016-2026";
}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui_(new Ui_AboutDialog)
{
    ui_->setupUi(this);
    setModal(true);
    ui_->labelLogo->setPixmap(
        QPixmap(QStringLiteral(":img/aboutLogo.png")).scaledToHeight(logoHeight, Qt::SmoothTransformation));
    applyTexts();
}

AboutDialog::~AboutDialog()
{
    delete ui_;
}

void AboutDialog::applyTexts()
{
    ui_->labelVersion->setText(QStringLiteral("Version ") + QLatin1String(version));
    ui_->labelRights->setText(QLatin1String(rights));
    ui_->labelApp->setText(tr("QVR Lumeyard"));
    ui_->labelFirm->setText(tr("Quovera"));
    // The form's caption is the translated text; link target and caption are both that text.
    const QString caption = tr("About Qt");
    // The href carries the caption too, so linkActivated hands it on as the title of the toolkit's
    // box.
    ui_->labelQt->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(caption, caption));
}

void AboutDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(tr("About"));
        applyTexts();
    }
}

void AboutDialog::on_labelQt_linkActivated(QString link)
{
    aboutDialogs().aboutQt(this, link);
}
