/*
 * Shows the selected camera's features as a searchable tree in a dock, with a description pane and
 * buttons to update the tree and to load or save settings files. Rows pass from the model through
 * the search filter to the view, so indexes taken from the view belong to the filter, not to the
 * model. Selecting or removing a camera refills or empties the model, and onWidgetsUpdate then
 * derives from the rows and the camera key which controls are usable. The constructor's order
 * matters: form, models, search options, tool bar, use cases, then stored settings. The view's
 * state is read at construction and written at destruction.
 */
#include "PropertyDockWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "LoadStoreCameraSettingsUseCase.h"
#include "PropertyItemDelegate.h"
#include "PropertyItemRole.h"
#include "PropertyTreeModel.h"
#include "SearchFilterProxyModel.h"
#include "UpdatePropertyTreeUseCase.h"
#include "framework/Settings.h"
#include "framework/StoredGroup.h"
#include "framework/ViewStates.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"

namespace {
const char* const kVisibilityKey = "visibility";
const char* const kCaseSensitiveKey = "searchCaseSensitive";
const char* const kWildcardKey = "searchWildcard";
const char* const kRegExpKey = "searchRegExp";
const char* const kGeometryKey = "geometry";
const char* const kStateKey = "state";
// Nothing here reads or writes this key any more; readSettings only removes it from the group.
const char* const kOldHeaderStateKey = "headerState";

// qVersion names the Qt running now, not the one compiled against, so a header state saved under
// another Qt version has another key and is never handed to restoreState.
QString headerStateKey()
{
    return QStringLiteral("headerStateQt%1").arg(QLatin1String(qVersion()));
}
}  // namespace

// Members are initialised in the order the class declares them, whatever this list says, so
// delegate_ must stay declared after filter_, whose pointer it receives.
PropertyDockWidget::PropertyDockWidget(const QString& title, QWidget* parent)
    : QDockWidget(title, parent),
      model_(new PropertyTreeModel(this)),
      filter_(new SearchFilterProxyModel(this)),
      delegate_(new PropertyItemDelegate(filter_, this))
{
    // Comes first because the later steps use the combo box, search field, tree and layout it
    // creates.
    setUpForm();

    auto* find = new QShortcut(QKeySequence(tr("Ctrl+F", "Search property tree")), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    copyShortcut_ = new QShortcut(QKeySequence(QStringLiteral("Ctrl+c")), this);
    copyShortcut_->setWhatsThis(tr("Copy property's value"));
    copyShortcut_->setEnabled(true);
    copyShortcut_->setContext(Qt::WindowShortcut);
    // Holding the keys down copies once instead of rewriting the clipboard at the repeat rate.
    copyShortcut_->setAutoRepeat(false);
    connect(copyShortcut_, &QShortcut::activated, this, &PropertyDockWidget::onValueCopy);

    filter_->setSourceModel(model_);
    tree_->setModel(filter_);
    tree_->setItemDelegate(delegate_);
    // Room for the feature names until a stored header state says otherwise.
    tree_->header()->resizeSection(0, 200);
    // Connected only after setModel, because the view gets a new selection model there; a
    // connection made earlier would hang on the old one.
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PropertyDockWidget::onSelectionChanged);

    // The number kept as item data, not the entry's position, is what reaches the filter: choosing
    // "Expert" passes 1.
    for (const auto& entry : {std::make_pair("Beginner", 0), std::make_pair("Expert", 1), std::make_pair("Guru", 2)}) {
        visibility_->addItem(QString::fromLatin1(entry.first), entry.second);
    }
    showInvisible_->hide();
    connect(filter_, &QAbstractItemModel::dataChanged, this, &PropertyDockWidget::refreshDescription);

    setUpSearchOptions();
    setUpToolBar();

    // The use cases come after setUpToolBar, which creates the actions connected here.
    updateUseCase_ = new UpdatePropertyTreeUseCase(filter_, this);
    connect(update_, &QAction::triggered, updateUseCase_, &UpdatePropertyTreeUseCase::update);
    settingsFiles_ = new LoadStoreCameraSettingsUseCase(this);
    connect(load_, &QAction::triggered, settingsFiles_, &LoadStoreCameraSettingsUseCase::loadCameraSettings);
    connect(save_, &QAction::triggered, settingsFiles_, &LoadStoreCameraSettingsUseCase::saveCameraSettings);

    // Needs the combo entries and the tree's model in place, since both bound what a stored value
    // may be. The update after it leaves the controls disabled, as no camera has filled the tree
    // yet.
    readSettings();
    onWidgetsUpdate();
}

PropertyDockWidget::~PropertyDockWidget()
{
    // The child widgets still exist at this point; QWidget's own destructor deletes them later, so
    // their state can still be read.
    writeSettings();
    // The rows point into the camera's features: let go of them before anything else goes.
    model_->clear();
}

void PropertyDockWidget::setUpForm()
{
    // A name given by the owner before this call would be kept; QMainWindow needs some object name
    // to find the dock again in a saved window layout.
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("PropertyDockWidget"));
    }
    resize(400, 300);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto* layout = new QVBoxLayout(contents);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    visibility_ = new QComboBox(contents);
    visibility_->setObjectName(QStringLiteral("visibilityComboBox"));
    showInvisible_ = new QCheckBox(contents);
    showInvisible_->setObjectName(QStringLiteral("showInvisibleNodesCheckBox"));
    search_ = new QLineEdit(contents);
    search_->setObjectName(QStringLiteral("lineEdit"));
    search_->setClearButtonEnabled(true);
    splitter_ = new QSplitter(Qt::Vertical, contents);
    splitter_->setObjectName(QStringLiteral("splitter"));
    tree_ = new QTreeView(splitter_);
    tree_->setObjectName(QStringLiteral("treeView"));
    // This includes CurrentChanged, so merely moving to a cell can open its editor. applyFilter
    // takes that trigger away while it changes the rows.
    tree_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    tree_->setAlternatingRowColors(true);
    tree_->setIndentation(10);
    description_ = new QTextEdit(splitter_);
    description_->setObjectName(QStringLiteral("descriptionTextEdit"));
    description_->setReadOnly(true);
    splitter_->addWidget(tree_);
    splitter_->addWidget(description_);
    // Set by index, so both panes must already be in the splitter. Neither can then be dragged
    // down to nothing.
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, false);
    layout->addWidget(visibility_);
    layout->addWidget(showInvisible_);
    layout->addWidget(search_);
    layout->addWidget(splitter_);
    setWidget(contents);
    retranslate();
    // Made before the constructor fills the combo box, so the filter also hears of the entry that
    // becomes current while filling.
    connect(visibility_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PropertyDockWidget::on_visibilityComboBox_currentIndexChanged);
    connect(showInvisible_, &QCheckBox::stateChanged, this,
            &PropertyDockWidget::on_showInvisibleNodesCheckBox_stateChanged);
}

void PropertyDockWidget::retranslate()
{
    showInvisible_->setText(tr("Show invisible nodes"));
    search_->setPlaceholderText(tr("Search (Ctrl+F)"));
}

void PropertyDockWidget::setUpSearchOptions()
{
    caseSensitive_ = new QAction(tr("Case sensitive"), this);
    wildcard_ = new QAction(tr("Wildcard"), this);
    regExp_ = new QAction(tr("Regular expressions"), this);
    searchMenu_ = new QMenu(this);
    for (QAction* option : {caseSensitive_, wildcard_, regExp_}) {
        option->setCheckable(true);
        searchMenu_->addAction(option);
    }
    // The icon in the search field serves as the menu's button. It is checkable so that it looks
    // pressed while the options are open, and applyFilter releases it.
    searchAction_ = search_->addAction(QIcon(QStringLiteral(":img/findText.png")), QLineEdit::LeadingPosition);
    searchAction_->setCheckable(true);
    connect(searchAction_, &QAction::triggered, this, [this](bool checked) {
        // Only the click that checks the icon opens the menu, just below the field's left edge.
        // popup returns at once, so the choice arrives later through the options' own triggered
        // signals.
        if (checked) {
            searchMenu_->popup(search_->mapToGlobal(QPoint(0, search_->height())));
        }
    });
    connect(search_, &QLineEdit::textChanged, this, &PropertyDockWidget::applyFilter);
    connect(caseSensitive_, &QAction::triggered, this, &PropertyDockWidget::applyFilter);
    // Wildcard and regular expression exclude each other, but both may be off, which leaves a
    // plain text search. setChecked emits no triggered signal, so clearing the other option does
    // not run the filter a second time.
    connect(wildcard_, &QAction::triggered, this, [this] {
        regExp_->setChecked(false);
        applyFilter();
    });
    connect(regExp_, &QAction::triggered, this, [this] {
        wildcard_->setChecked(false);
        applyFilter();
    });
}

void PropertyDockWidget::setUpToolBar()
{
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBarPropertyTree"));
    toolBar_->setMovable(false);
    auto add = [this](const char* icon, const QString& text, const QString& tip) {
        QAction* action = toolBar_->addAction(QIcon(QString::fromLatin1(icon)), text);
        action->setToolTip(tip);
        // Each button starts disabled; onWidgetsUpdate enables it once there are rows and, for the
        // settings files, a camera that supports them.
        action->setEnabled(false);
        return action;
    };
    update_ = add(":img/update.png", tr("Update"), tr("Update properties"));
    load_ = add(":img/load_settings.png", tr("Load camera settings"), tr("Load camera settings"));
    save_ = add(":img/save_settings.png", tr("Save current camera settings"), tr("Save current camera settings"));
    // The cast is unchecked and relies on setUpForm having given the contents a QVBoxLayout. Index
    // 0 puts the tool bar above the visibility box.
    static_cast<QVBoxLayout*>(widget()->layout())->insertWidget(0, toolBar_);
}

void PropertyDockWidget::setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& manager)
{
    // Without this, a replaced manager that lives on would still change the tree with its own
    // camera signals.
    if (manager_) {
        disconnect(manager_.get(), nullptr, this, nullptr);
    }
    manager_ = manager;
    // Passed on before a camera is taken over below, because onWidgetsUpdate asks settingsFiles_
    // about that camera through this manager.
    settingsFiles_->setCameraManager(manager_);
    if (!manager_) {
        return;
    }
    connect(manager_.get(), &liblumeyard::CameraManager::cameraSelected, this, &PropertyDockWidget::onCameraSelected);
    connect(manager_.get(), &liblumeyard::CameraManager::cameraAboutToBeRemoved, this,
            &PropertyDockWidget::onCameraAboutToBeRemoved);
    // A camera selected before this call sends no further signal, so it is taken over here by
    // hand.
    if (liblumeyard::Camera* camera = manager_->selectedCamera()) {
        onCameraSelected(camera->key());
    }
}

// A null proxy is ignored. Qt drops the connection by itself when either the proxy or the delegate
// is destroyed.
void PropertyDockWidget::setCamera(liblumeyard::CameraProxy* camera)
{
    if (camera != nullptr) {
        connect(camera, &liblumeyard::CameraProxy::cameraAcquisitionChanged, delegate_,
                &PropertyItemDelegate::onAcquisitionChanged);
    }
}

// An unknown key leaves the current tree and key_ as they are. key_ must be set before
// onWidgetsUpdate, which checks availability for it.
void PropertyDockWidget::onCameraSelected(QString key)
{
    liblumeyard::Camera* camera = manager_ ? manager_->camera(key) : nullptr;
    if (camera == nullptr) {
        return;
    }
    key_ = key;
    model_->setNodeMaps(camera->features());
    onWidgetsUpdate();
}

// Removal of a camera that is not shown changes nothing. The search text has to go along with the
// rows: onWidgetsUpdate takes a remaining text for a search without matches and would keep the
// controls enabled.
void PropertyDockWidget::onCameraAboutToBeRemoved(QString key)
{
    if (key != key_) {
        return;
    }
    key_.clear();
    search_->setText(QString());
    model_->clear();
    onWidgetsUpdate();
}

void PropertyDockWidget::onWidgetsUpdate()
{
    // No rows alone does not count as empty. If a search for "abc" matches nothing, the row count
    // is 0 but the text is not empty, so the search field stays enabled and the user can change
    // it.
    const bool empty = filter_->rowCount() == 0 && search_->text().isEmpty();
    update_->setEnabled(!empty);
    std::string reason;
    // With no camera under key_ this returns false and leaves reason empty; the buttons are then
    // disabled with their plain tips.
    const bool available = settingsFiles_->checkAvailability(key_, reason);
    load_->setEnabled(!empty && available);
    save_->setEnabled(!empty && available);
    QString loadTip = tr("Load camera settings");
    QString saveTip = tr("Save current camera settings");
    if (!available && !reason.empty()) {
        // The text is only known at run time, so a translation must be listed under this class's
        // context; tr returns the text unchanged when it finds none.
        const QString translated = tr(reason.c_str());
        loadTip += QStringLiteral("\n\n") + translated;
        saveTip += QStringLiteral("\n\n") + translated;
    }
    load_->setToolTip(loadTip);
    save_->setToolTip(saveTip);
    for (QWidget* widget : std::initializer_list<QWidget*>{visibility_, showInvisible_, search_, tree_, description_}) {
        widget->setEnabled(!empty);
    }
    description_->clear();
    tree_->expandToDepth(1);
}

// Runs for every change of the text or of an option and rebuilds the whole pattern from the
// current state, so callers only set the check marks first. The edit triggers saved at the top are
// put back on the last line, so an early return in between would leave the tree altered.
void PropertyDockWidget::applyFilter()
{
    const QAbstractItemView::EditTriggers triggers = tree_->editTriggers();
    // Moving the current index while the rows change must not open editors.
    tree_->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
    searchAction_->setChecked(false);
    filter_->setFilterCaseSensitivity(caseSensitive_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    const QString text = search_->text();
    // The plain text pattern is the default, replaced below if an option is checked. For "Gain*"
    // it looks for a literal asterisk, while the wildcard pattern lets the asterisk stand for any
    // characters.
    filter_->setFilterFixedString(text);
    if (regExp_->isChecked()) {
        // The new QRegExp brings its own case sensitivity, so the one set above has to be passed
        // along or it would be lost.
        filter_->setFilterRegExp(QRegExp(text, filter_->filterCaseSensitivity(), QRegExp::RegExp));
    } else if (wildcard_->isChecked()) {
        filter_->setFilterWildcard(text);
    }
    if (text.isEmpty()) {
        tree_->expandToDepth(1);
    } else {
        // Matches may lie at any depth, so all branches open during a search; clearing the text
        // goes back to the opening depth used by onWidgetsUpdate.
        tree_->expandAll();
    }
    tree_->setEditTriggers(triggers);
}

void PropertyDockWidget::on_visibilityComboBox_currentIndexChanged(int index)
{
    filter_->setVisibilityLevel(visibility_->itemData(index).toInt());
}

void PropertyDockWidget::on_showInvisibleNodesCheckBox_stateChanged(int state)
{
    filter_->setShowInvisibleNodes(state == Qt::Checked);
}

// The first argument holds only what was newly selected. A change that merely deselects therefore
// arrives with an empty list and clears the description.
void PropertyDockWidget::onSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty()) {
        description_->clear();
        return;
    }
    description_->setHtml(indexes.constFirst().data(PropertyItemRole::ToolTipHtmlRole).toString());
}

// Keeps the shown description current when the selected row's data changes. With row 3 selected, a
// change of rows 2 to 5 reloads it, while one of rows 4 to 5 is skipped.
void PropertyDockWidget::refreshDescription(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
    const QModelIndex first = selected.isEmpty() ? QModelIndex() : selected.constFirst();
    if (!first.isValid() || first < topLeft || bottomRight < first) {
        return;
    }
    description_->setHtml(first.data(PropertyItemRole::ToolTipHtmlRole).toString());
}

void PropertyDockWidget::onValueCopy()
{
    if (filter_->rowCount() == 0) {
        return;
    }
    QVariant value;
    if (description_->hasFocus()) {
        value = description_->textCursor().selectedText();
    } else {
        // Without a current row, the invalid index yields an invalid QVariant, and the check below
        // leaves the clipboard alone.
        value = tree_->currentIndex().data(PropertyItemRole::ValueRole);
    }
    if (value.isValid()) {
        QApplication::clipboard()->setText(value.toString(), QClipboard::Clipboard);
    }
}

void PropertyDockWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QDockWidget::changeEvent(event);
}

bool PropertyDockWidget::event(QEvent* event)
{
    // Qt passes a context menu event up to the parent when a child does not accept it, so a right
    // click inside the dock can arrive here; it copies just as the shortcut does.
    if (event->type() == QEvent::ContextMenu) {
        onValueCopy();
        event->accept();
    }
    return QDockWidget::event(event);
}

void PropertyDockWidget::readSettings()
{
    // The window title names the settings group, here and in writeSettings. If it changed in
    // between, the values would be saved where the next start does not look for them.
    const QString group = windowTitle();
    const StoredGroup stored(group);
    // With three entries the upper bound is index 2. A changed index also sets the filter's level
    // through the connected slot, whereas the check marks below only take effect when applyFilter
    // next reads them.
    visibility_->setCurrentIndex(stored.integer(kVisibilityKey, 0, visibility_->count() - 1, 0));
    caseSensitive_->setChecked(stored.boolean(kCaseSensitiveKey, false));
    wildcard_->setChecked(stored.boolean(kWildcardKey, false));
    regExp_->setChecked(stored.boolean(kRegExpKey, false));
    const QByteArray geometry = stored.viewState(kGeometryKey, viewstates::geometryFits);
    // Empty bytes mean there is nothing to restore and are no error; refuse is called only when Qt
    // itself rejects the bytes. The splitter and header states below follow the same pattern.
    if (!geometry.isEmpty() && !restoreGeometry(geometry)) {
        stored.refuse(kGeometryKey);
    }
    const QByteArray state = stored.viewState(kStateKey, [this](const QByteArray& bytes) {
        return viewstates::splitterStateFits(bytes, splitter_->count(), splitter_->orientation());
    });
    if (!state.isEmpty() && !splitter_->restoreState(state)) {
        stored.refuse(kStateKey);
    }
    QHeaderView* header = tree_->header();
    // header->count() is the model's column count, so the check is meaningful only because the
    // constructor has already set the model. A restored state replaces the default width of the
    // first column.
    const QByteArray headerState = stored.viewState(headerStateKey(), [header](const QByteArray& bytes) {
        return viewstates::headerStateFits(bytes, header->count(), header->orientation());
    });
    if (!headerState.isEmpty() && !header->restoreState(headerState)) {
        stored.refuse(headerStateKey());
    }
    Settings::instance().remove(group, kOldHeaderStateKey);
}

// Uses the same keys as readSettings, so a value added to one belongs in the other too. The search
// text is not kept, and each start begins with an unfiltered tree.
void PropertyDockWidget::writeSettings()
{
    QMap<QString, QVariant> values;
    values.insert(kVisibilityKey, visibility_->currentIndex());
    values.insert(kCaseSensitiveKey, caseSensitive_->isChecked());
    values.insert(kWildcardKey, wildcard_->isChecked());
    values.insert(kRegExpKey, regExp_->isChecked());
    values.insert(kGeometryKey, saveGeometry());
    values.insert(kStateKey, splitter_->saveState());
    values.insert(headerStateKey(), tree_->header()->saveState());
    Settings::instance().setValues(windowTitle(), values);
}
