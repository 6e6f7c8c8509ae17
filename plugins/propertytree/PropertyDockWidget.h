// The "Camera properties" dock: the selected camera's features as a filterable tree, with
// its description, a tool bar to re-read them and to load and save camera settings files.
#pragma once

#include <QDockWidget>
#include <QItemSelection>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QShortcut;
class QSplitter;
class QTextEdit;
class QToolBar;
class QTreeView;
class LoadStoreCameraSettingsUseCase;
class PropertyItemDelegate;
class PropertyTreeModel;
class SearchFilterProxyModel;
class UpdatePropertyTreeUseCase;

namespace liblumeyard {
class CameraManager;
class CameraProxy;
}  // namespace liblumeyard

class PropertyDockWidget : public QDockWidget {
    Q_OBJECT
public:
    explicit PropertyDockWidget(const QString& title, QWidget* parent = nullptr);
    ~PropertyDockWidget() override;

    // The manager comes as a shared pointer, which fits the shared ownership of manager_ below.
    void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& manager);
    // The camera arrives as a raw pointer, but no member of that type exists: between calls the
    // dock can identify a camera only by the text in key_.
    void setCamera(liblumeyard::CameraProxy* camera);

    QString cameraKey() const { return key_; }
    // This accessor and those below return the stored pointers unchecked, so one whose member
    // starts as nullptr yields null until that member is assigned.
    PropertyTreeModel* model() const { return model_; }
    SearchFilterProxyModel* filter() const { return filter_; }
    PropertyItemDelegate* delegate() const { return delegate_; }
    QTreeView* treeView() const { return tree_; }
    QLineEdit* searchEdit() const { return search_; }
    QTextEdit* descriptionPane() const { return description_; }
    QComboBox* visibilityBox() const { return visibility_; }
    QToolBar* toolBar() const { return toolBar_; }
    QAction* updateAction() const { return update_; }
    QAction* loadAction() const { return load_; }
    QAction* saveAction() const { return save_; }
    QAction* caseSensitiveAction() const { return caseSensitive_; }
    QAction* wildcardAction() const { return wildcard_; }
    QAction* regExpAction() const { return regExp_; }
    LoadStoreCameraSettingsUseCase* settingsFiles() const { return settingsFiles_; }

public slots:
    // Names the camera by its key, so a receiver can compare it with key_ without touching an
    // object that is about to go away.
    void onCameraAboutToBeRemoved(QString key);

private slots:
    // The name has the on_object_signal form that QMetaObject::connectSlotsByName looks for. A
    // connection made that way is lost without a compile error when the slot or the child object
    // is renamed.
    void on_visibilityComboBox_currentIndexChanged(int index);
    void on_showInvisibleNodesCheckBox_stateChanged(int state);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onCameraSelected(QString key);
    void onWidgetsUpdate();
    void onValueCopy();

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setUpForm();
    void setUpSearchOptions();
    void setUpToolBar();
    void applyFilter();
    void retranslate();
    // Takes the index pair with which QAbstractItemModel::dataChanged begins; a receiver may leave
    // out that signal's trailing roles argument.
    void refreshDescription(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void readSettings();
    void writeSettings();

    QComboBox* visibility_ = nullptr;
    QCheckBox* showInvisible_ = nullptr;
    QLineEdit* search_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeView* tree_ = nullptr;
    QTextEdit* description_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* searchAction_ = nullptr;
    QMenu* searchMenu_ = nullptr;

    // These three have no initialiser, unlike the pointers around them, so the constructor must
    // set them before anything reads them.
    PropertyTreeModel* model_;
    SearchFilterProxyModel* filter_;
    PropertyItemDelegate* delegate_;
    QAction* caseSensitive_ = nullptr;
    QAction* wildcard_ = nullptr;
    QAction* regExp_ = nullptr;
    QAction* update_ = nullptr;
    QAction* load_ = nullptr;
    QAction* save_ = nullptr;
    UpdatePropertyTreeUseCase* updateUseCase_ = nullptr;
    LoadStoreCameraSettingsUseCase* settingsFiles_ = nullptr;
    // Holding a share here keeps the manager alive for as long as the dock refers to it.
    std::shared_ptr<liblumeyard::CameraManager> manager_;
    QString key_;
    QShortcut* copyShortcut_ = nullptr;
};
