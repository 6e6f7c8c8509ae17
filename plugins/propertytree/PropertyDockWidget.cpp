#include "PropertyDockWidget.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "PropertyItemRole.h"
#include "PropertyTreeModel.h"
#include "SearchFilterProxyModel.h"
#include "liblumeyard/Camera.h"
#include "liblumeyard/CameraManager.h"

PropertyDockWidget::PropertyDockWidget(const QString& title, QWidget* parent)
    : QDockWidget(title, parent),
      model_(new PropertyTreeModel(this)),
      filter_(new SearchFilterProxyModel(this)),
      visibility_(new QComboBox),
      search_(new QLineEdit),
      tree_(new QTreeView),
      description_(new QTextEdit)
{
    setObjectName(QStringLiteral("PropertyDockWidget"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);
    visibility_->setObjectName(QStringLiteral("visibilityComboBox"));
    visibility_->addItems({QStringLiteral("Beginner"), QStringLiteral("Expert"), QStringLiteral("Guru")});
    search_->setObjectName(QStringLiteral("lineEdit"));
    search_->setClearButtonEnabled(true);
    search_->setPlaceholderText(QStringLiteral("Search (Ctrl+F)"));
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("splitter"));
    tree_->setObjectName(QStringLiteral("treeView"));
    tree_->setAlternatingRowColors(true);
    tree_->setIndentation(10);
    tree_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    description_->setObjectName(QStringLiteral("descriptionTextEdit"));
    description_->setReadOnly(true);
    splitter->addWidget(tree_);
    splitter->addWidget(description_);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(visibility_);
    layout->addWidget(search_);
    layout->addWidget(splitter);
    setWidget(contents);

    filter_->setSourceModel(model_);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    tree_->setModel(filter_);
    connect(search_, &QLineEdit::textChanged, this, &PropertyDockWidget::onSearchTextChanged);
    connect(visibility_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PropertyDockWidget::onVisibilityChanged);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { showDescription(current); });
    setControlsEnabled(false);
}

PropertyDockWidget::~PropertyDockWidget()
{
    // The rows point into the camera's features: let go of them before anything else goes.
    model_->clear();
}

void PropertyDockWidget::setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& manager)
{
    if (manager_) {
        disconnect(manager_.get(), nullptr, this, nullptr);
    }
    manager_ = manager;
    if (!manager_) {
        return;
    }
    connect(manager_.get(), &liblumeyard::CameraManager::cameraSelected, this, &PropertyDockWidget::onCameraSelected);
    connect(manager_.get(), &liblumeyard::CameraManager::cameraAboutToBeRemoved, this,
            &PropertyDockWidget::onCameraAboutToBeRemoved);
    if (liblumeyard::Camera* camera = manager_->selectedCamera()) {
        onCameraSelected(camera->key());
    }
}

void PropertyDockWidget::onCameraSelected(QString key)
{
    if (!manager_ || key == key_) {
        return;
    }
    liblumeyard::Camera* camera = manager_->camera(key);
    if (camera == nullptr) {
        return;
    }
    key_ = key;
    model_->setNodeMaps(camera->features());
    setControlsEnabled(true);
}

void PropertyDockWidget::onCameraAboutToBeRemoved(QString key)
{
    if (key != key_) {
        return;
    }
    model_->clear();
    description_->clear();
    key_.clear();
    setControlsEnabled(false);
}

void PropertyDockWidget::onSearchTextChanged(const QString& text)
{
    filter_->setFilterFixedString(text);
    if (!text.isEmpty()) {
        tree_->expandAll();
    }
}

void PropertyDockWidget::onVisibilityChanged(int level)
{
    filter_->setVisibilityLevel(level);
}

void PropertyDockWidget::setControlsEnabled(bool enabled)
{
    visibility_->setEnabled(enabled);
    search_->setEnabled(enabled);
    tree_->setEnabled(enabled);
    description_->setEnabled(enabled);
}

void PropertyDockWidget::showDescription(const QModelIndex& current)
{
    description_->setHtml(current.data(PropertyItemRole::ToolTipHtmlRole).toString());
}
