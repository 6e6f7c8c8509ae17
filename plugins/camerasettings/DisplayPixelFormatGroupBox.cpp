/*
 * Lets the user choose the pixel format in which images are displayed. On each camera change the
 * box drops its links to the former controller, connects to the new one and fills itself from the
 * use case; later changes come by the controller's signals. Each item keeps the format's name as
 * data, while its text may be rewritten to show another Bayer pattern. A user's choice goes back
 * by that name, and signal blockers keep the handlers' own changes from being taken for one.
 */
#include "DisplayPixelFormatGroupBox.h"

#include <QEvent>
#include <QSignalBlocker>

#include "OutputPixelFormatUseCase.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/CameraChangedSignal.h"
#include "liblumeyard/CameraInterface.h"
#include "ui_DisplayPixelFormatGroupBox.h"

namespace {
const QString kBayer = QStringLiteral("Bayer");
// "Bayer" and the two letters of the colour pattern.
constexpr int kBayerPatternLength = 7;
}  // namespace

DisplayPixelFormatGroupBox::DisplayPixelFormatGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_DisplayPixelFormatGroupBox)
{
    ui_->setupUi(this);
}

DisplayPixelFormatGroupBox::~DisplayPixelFormatGroupBox()
{
    delete ui_;
}

void DisplayPixelFormatGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    camera_ = camera;
    useCase_ = new OutputPixelFormatUseCase(camera, this);
    liblumeyard::connectCameraChanged(camera, this, "onCameraChanged()");
}

void DisplayPixelFormatGroupBox::onCameraChanged()
{
    // Without this the previous controller would go on changing the list, and a repeated signal
    // for the same camera would connect the handlers twice.
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    const bool enabled = camera_ != nullptr && !camera_->key().isEmpty();
    ui_->comboBoxOutputPixelFormats->setEnabled(enabled);
    liblumeyard::AcquisitionController* controller = enabled ? camera_->acquisitionController() : nullptr;
    if (controller == nullptr) {
        return;
    }
    using C = liblumeyard::AcquisitionController;
    connections_.push_back(connect(controller, &C::outputPixelFormatsChanged, this,
                                   &DisplayPixelFormatGroupBox::onOutputPixelFormatsChanged));
    connections_.push_back(connect(controller, &C::outputPixelFormatChanged, this,
                                   &DisplayPixelFormatGroupBox::onOutputPixelFormatChanged));
    connections_.push_back(connect(controller, &C::outputBayerPixelFormatAfterTransformationsChanged, this,
                                   &DisplayPixelFormatGroupBox::onOutputBayerPixelFormatAfterTransformationsChanged));
    // Not blocked, but harmless to the format: the slot ignores the empty text this emits.
    ui_->comboBoxOutputPixelFormats->clear();
    // Comes after the connections, so that controller signals raised by it already reach this box.
    camera_->notifyFeature(QStringLiteral("PixelFormat"), true);
    // The list must be filled before the current format can be found in it.
    onOutputPixelFormatsChanged(useCase_->outputPixelFormats());
    onOutputPixelFormatChanged(useCase_->currentOutputPixelFormat());
}

void DisplayPixelFormatGroupBox::onOutputPixelFormatsChanged(const QStringList& newFormats)
{
    QComboBox* combo = ui_->comboBoxOutputPixelFormats;
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const QString& name : newFormats) {
        // The name is stored twice: the first is the text shown, the second the lasting key.
        combo->addItem(QIcon(), name, name);
    }
    if (newFormats.isEmpty()) {
        combo->addItem(tr("[Not supported]"));
        combo->setCurrentIndex(0);
    }
}

void DisplayPixelFormatGroupBox::onOutputPixelFormatChanged(const QString& newFormat)
{
    const QSignalBlocker blocker(ui_->comboBoxOutputPixelFormats);
    selectFormat(newFormat);
}

// Items are found by the controller's own name, which they keep as data while their text may
// show the pattern after mirroring; the controller takes a name by its end, and so is a
// name it reports matched.
void DisplayPixelFormatGroupBox::selectFormat(const QString& format)
{
    if (format.isEmpty()) {
        return;
    }
    QComboBox* combo = ui_->comboBoxOutputPixelFormats;
    // An exact match goes first, because by ending alone "RGB8" could also hit an earlier "ARGB8".
    int index = combo->findData(format, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        index = combo->findData(format, Qt::UserRole, Qt::MatchEndsWith | Qt::MatchCaseSensitive);
    }
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

void DisplayPixelFormatGroupBox::onOutputBayerPixelFormatAfterTransformationsChanged(const QString& newFormat)
{
    QComboBox* combo = ui_->comboBoxOutputPixelFormats;
    // Rewriting the current item's text makes the combo box emit currentTextChanged, which would
    // set the format again.
    const QSignalBlocker blocker(combo);
    QAbstractItemModel* model = combo->model();
    if (model->rowCount() == 0) {
        return;
    }
    // The -1 asks for all hits, since several bit depths may share the pattern.
    const QModelIndexList hits =
        model->match(model->index(0, combo->modelColumn()), Qt::DisplayRole, kBayer, -1, Qt::MatchStartsWith);
    for (const QModelIndex& hit : hits) {
        // Keeps what follows the pattern: "BayerRG8" leaves "8", and with a new pattern of
        // "BayerGR" the item reads "BayerGR8". Its data stays "BayerRG8".
        const QString rest = hit.data(Qt::DisplayRole).toString().mid(kBayerPatternLength);
        model->setData(hit, newFormat + rest, Qt::DisplayRole);
    }
}

void DisplayPixelFormatGroupBox::on_comboBoxOutputPixelFormats_currentTextChanged(const QString& text)
{
    // Takes the stored name, not the text, which may show a different pattern from the one the
    // controller knows.
    const QString format = ui_->comboBoxOutputPixelFormats->currentData(Qt::UserRole).toString();
    // The "[Not supported]" item carries no name: every name ends with an empty text.
    if (!text.isEmpty() && !format.isEmpty() && useCase_ != nullptr) {
        useCase_->setOutputPixelFormat(format);
    }
}

void DisplayPixelFormatGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
