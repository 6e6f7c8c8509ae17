// The "Camera properties" dock: the selected camera's features as a filterable tree.
#pragma once

#include <QDockWidget>
#include <memory>

class QComboBox;
class QLineEdit;
class QTextEdit;
class QTreeView;
class PropertyTreeModel;
class SearchFilterProxyModel;

namespace liblumeyard {
class CameraManager;
}

class PropertyDockWidget : public QDockWidget {
    Q_OBJECT
public:
    explicit PropertyDockWidget(const QString& title, QWidget* parent = nullptr);
    ~PropertyDockWidget() override;

    void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& manager);

    QString cameraKey() const { return key_; }
    PropertyTreeModel* model() const { return model_; }
    SearchFilterProxyModel* filter() const { return filter_; }
    QTreeView* treeView() const { return tree_; }
    QLineEdit* searchEdit() const { return search_; }

public slots:
    void onCameraSelected(QString key);
    void onCameraAboutToBeRemoved(QString key);
    void onSearchTextChanged(const QString& text);
    void onVisibilityChanged(int level);

private:
    void setControlsEnabled(bool enabled);
    void showDescription(const QModelIndex& current);

    PropertyTreeModel* model_;
    SearchFilterProxyModel* filter_;
    QComboBox* visibility_;
    QLineEdit* search_;
    QTreeView* tree_;
    QTextEdit* description_;
    std::shared_ptr<liblumeyard::CameraManager> manager_;
    QString key_;
};
