// The per-user settings file as a damaged or hand-edited one gives it: the toolkit's INI
// reader parses the bytes; every value goes through the checks of the program's readers, and
// the view states that pass are restored into widgets of the shapes the program has, which
// are then laid out and painted.
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>
#include <cstdint>
#include <memory>

#include "FuzzApplication.h"
#include "framework/Settings.h"
#include "framework/SettingsFile.h"
#include "framework/StoredGroup.h"
#include "framework/ViewStates.h"
#include "windows/AnnotationOverlayController.h"
#include "windows/SaveImageSequenceUseCase.h"

namespace {

// A tree of `columns` columns, as the property tree (2) and the module tree (4) have.
struct Tree {
    explicit Tree(int columns) : model(3, columns) { view.setModel(&model); }
    QStandardItemModel model;
    QTreeView view;
};

struct Widgets {
    Widgets()
    {
        splitter.addWidget(new QLabel(QStringLiteral("a")));
        splitter.addWidget(new QLabel(QStringLiteral("b")));
        for (const char* name : {"toolBarMain", "toolBarZoom"}) {
            window.addToolBar(name)->setObjectName(QString::fromLatin1(name));
        }
        for (const char* name : {"PropertyDockWidget", "ModuleDockWidget"}) {
            auto* dock = new QDockWidget(QString::fromLatin1(name), &window);
            dock->setObjectName(QString::fromLatin1(name));
            window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        }
        window.setCentralWidget(new QLabel(QStringLiteral("c")));
        window.resize(400, 300);
    }
    Tree properties{2};
    Tree modules{4};
    QSplitter splitter{Qt::Vertical};
    QMainWindow window;
    std::unique_ptr<SaveImageSequenceUseCase> names = std::make_unique<SaveImageSequenceUseCase>(nullptr);
};

void restoreViews(Widgets& w, const StoredGroup& stored, const QString& key)
{
    for (Tree* tree : {&w.properties, &w.modules}) {
        QHeaderView* header = tree->view.header();
        const QByteArray state = stored.viewState(key, [header](const QByteArray& bytes) {
            return viewstates::headerStateFits(bytes, header->count(), header->orientation());
        });
        if (!state.isEmpty()) {
            header->restoreState(state);
            tree->view.grab();
        }
    }
    const QByteArray splitter = stored.viewState(key, [&](const QByteArray& bytes) {
        return viewstates::splitterStateFits(bytes, w.splitter.count(), w.splitter.orientation());
    });
    if (!splitter.isEmpty()) {
        w.splitter.restoreState(splitter);
        w.splitter.grab();
    }
    const QByteArray geometry = stored.viewState(key, viewstates::geometryFits);
    if (!geometry.isEmpty()) {
        w.window.restoreGeometry(geometry);
    }
    const QByteArray state =
        stored.viewState(key, [](const QByteArray& bytes) { return viewstates::mainWindowStateFits(bytes, 0); });
    if (!state.isEmpty() && w.window.restoreState(state, 0)) {
        w.window.grab();
    }
}

void readValues(const StoredGroup& stored, const QString& key)
{
    stored.boolean(key, false);
    stored.integer(key, -3, 3, 0);
    stored.real(key, -1e9, 1e9, 1.0);
    stored.text(key, QString());
}

// The program's own readers of the groups they own, over what the file gave.
void loadOwners(Widgets& w, const QString& group, const QMap<QString, QVariant>& values)
{
    const bool annotations = group == QLatin1String("AnnotationController");
    if (!annotations && group != QLatin1String("SaveImageSequenceUseCase")) {
        return;
    }
    Settings::instance().remove(group);
    Settings::instance().setValues(group, values);
    if (annotations) {
        AnnotationOverlayController& controller = AnnotationOverlayController::instance();
        controller.loadSettings();
        const QColor color = controller.color();
        const QFont font = controller.font();
        (void)color.name();
        (void)font.toString();
    } else {
        w.names->loadSettings();
        w.names->nextFileName();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTemporaryDir& scratch = windowsfuzz::scratch();
    Widgets& widgets = windowsfuzz::lasting<Widgets>();
    // A new name for every input: the toolkit keeps parsed files by name.
    static int serial = 0;
    const QString path = scratch.filePath(QStringLiteral("input%1.ini").arg(++serial));
    {
        // As the program's store takes up its file: without the values it cannot read safely.
        const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return 0;
        }
        file.write(settingsfile::withoutUnsafeValues(text, nullptr));
    }
    {
        QSettings ini(path, QSettings::IniFormat);
        QStringList groups = ini.childGroups();
        groups.prepend(QString());
        for (const QString& group : groups) {
            ini.beginGroup(group);
            QMap<QString, QVariant> values;
            for (const QString& key : ini.childKeys()) {
                values.insert(key, ini.value(key));
            }
            ini.endGroup();
            const StoredGroup stored(group, values);
            for (const QString& key : values.keys()) {
                readValues(stored, key);
                restoreViews(widgets, stored, key);
            }
            loadOwners(widgets, group, values);
        }
    }
    QFile::remove(path);
    return 0;
}
