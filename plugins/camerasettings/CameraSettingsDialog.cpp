/*
 * Holds five settings pages in a stack beside a list and passes the camera to each page. A change
 * of the list's current item decides whether a timer polls: row 0 watches GainAuto, row 2
 * BalanceWhiteAuto, and other rows stop it. Each tick reads the watched feature and, while it is
 * automatic, asks the camera to update GainSelector. Closing the dialog stops the polling too.
 */
#include "CameraSettingsDialog.h"

#include <QCloseEvent>
#include <QTimer>

#include "Pages.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"
#include "ui_CameraSettingsDialog.h"

namespace {
constexpr int pollInterval = 1000;
}

CameraSettingsDialog::CameraSettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      speedBrightness_(new SpeedBrightnessPage),
      size_(new SizePage),
      color_(new ColorPage),
      display_(new DisplayPage),
      trigger_(new TriggerPage),
      timer_(new QTimer(this))
{
    ui_ = new Ui_CameraSettingsDialog;
    ui_->setupUi(this);
    // The page names beside their icons, whole and without a scroll bar under them.
    ui_->listWidget->ensurePolished();
    ui_->listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fixed width is the widest entry plus the frame on both sides: a hint of 120 and a frame
    // of 1 give 122.
    ui_->listWidget->setFixedWidth(ui_->listWidget->sizeHintForColumn(0) + 2 * ui_->listWidget->frameWidth());
    // This order must agree with the rows in onPageChanged and the tool bar's buttons: brightness
    // is 0, colour is 2. The pages were created without a parent; the stack takes ownership here.
    for (Page* page : std::initializer_list<Page*>{speedBrightness_, size_, color_, display_, trigger_}) {
        ui_->stackedWidget->addWidget(page);
    }
    connect(ui_->listWidget, &QListWidget::currentItemChanged, this, &CameraSettingsDialog::onPageChanged);
}

CameraSettingsDialog::~CameraSettingsDialog()
{
    delete ui_;
}

void CameraSettingsDialog::setCamera(liblumeyard::CameraInterface* camera)
{
    camera_ = camera;
    for (Page* page : std::initializer_list<Page*>{speedBrightness_, size_, color_, display_, trigger_}) {
        page->setCamera(camera);
    }
}

void CameraSettingsDialog::setCurrentRow(int row)
{
    ui_->listWidget->setCurrentRow(row);
}

void CameraSettingsDialog::onPageChanged()
{
    // With no current item the row is -1, which falls to the default and stops the timer.
    switch (ui_->listWidget->currentIndex().row()) {
        case 0:
            startAutoFeaturePolling(QStringLiteral("GainAuto"));
            break;
        case 2:
            startAutoFeaturePolling(QStringLiteral("BalanceWhiteAuto"));
            break;
        default:
            stopAutoFeaturePolling();
    }
}

void CameraSettingsDialog::startAutoFeaturePolling(const QString& featureName)
{
    if (timer_->isActive()) {
        timer_->stop();
        // Drops the previous page's lambda; otherwise each restart would add one more poll per
        // tick, still asking for the old feature.
        timer_->disconnect();
    }
    connect(timer_, &QTimer::timeout, this, [this, featureName] { poll(featureName); });
    timer_->start(pollInterval);
}

void CameraSettingsDialog::stopAutoFeaturePolling()
{
    if (timer_->isActive()) {
        timer_->stop();
        timer_->disconnect();
    }
}

bool CameraSettingsDialog::isPolling() const
{
    return timer_->isActive();
}

void CameraSettingsDialog::poll(const QString& featureName)
{
    if (camera_ == nullptr) {
        stopAutoFeaturePolling();
        return;
    }
    const QVariant value = camera_->data(featureName, liblumeyard::toInt(liblumeyard::FeatureRole::ValueRole));
    if (!value.isValid()) {
        stopAutoFeaturePolling();
    }
    // Another valid value, such as "Off", leaves the timer running, so an automatic mode switched
    // on later is noticed at the next tick.
    if (value == QVariant(QStringLiteral("Once")) || value == QVariant(QStringLiteral("Continuous"))) {
        camera_->updateFeature(QStringLiteral("GainSelector"), false);
    }
}

void CameraSettingsDialog::closeEvent(QCloseEvent* event)
{
    // Closing only hides the dialog; it is not rejected.
    stopAutoFeaturePolling();
    event->accept();
}

void CameraSettingsDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        const bool sorting = ui_->listWidget->isSortingEnabled();
        // The generated code sets item texts by row, so sorting in between could move items and
        // give them the wrong names.
        ui_->listWidget->setSortingEnabled(false);
        ui_->retranslateUi(this);
        ui_->listWidget->setSortingEnabled(sorting);
    }
}
