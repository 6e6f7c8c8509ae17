#include "framework/Plugin.h"

#include <QLibrary>
#include <exception>
#include <utility>

namespace liblumeyard {

namespace {

// A root object whose constructor throws is a plug-in that did not load, not a program that
// cannot start.
template <typename Make>
QObject* createRoot(Make make, QString& error)
{
    try {
        if (QObject* root = make()) {
            return root;
        }
        error = QStringLiteral("it has no root object");
    } catch (const std::exception& e) {
        error = QStringLiteral("its root object could not be created: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("its root object could not be created: unknown exception");
    }
    return nullptr;
}

}  // namespace

Plugin::Plugin(QObject* instance_, QJsonObject metaData_) : instance(instance_), metaData(std::move(metaData_)) {}

Plugin::~Plugin() = default;

QString Plugin::name() const
{
    if (!fileName.isEmpty()) {
        return QStringLiteral("plug-in file \"%1\"").arg(fileName);
    }
    return QStringLiteral("built-in plug-in \"%1\"").arg(metaData.value(QStringLiteral("className")).toString());
}

StaticPlugin::StaticPlugin(const QStaticPlugin& entry) : Plugin(nullptr, entry.metaData()), entry_(entry) {}

StaticPlugin::~StaticPlugin()
{
    delete instance;
}

bool StaticPlugin::create()
{
    instance = createRoot([this] { return entry_.instance(); }, error_);
    return instance != nullptr;
}

DynamicPlugin::DynamicPlugin(const QString& filePath) : loader_(filePath)
{
    fileName = filePath;
    // Read from the file without loading it.
    metaData = loader_.metaData();
    if (metaData.isEmpty()) {
        error_ = loader_.errorString();
    }
}

DynamicPlugin::~DynamicPlugin()
{
    loader_.unload();
}

bool DynamicPlugin::create()
{
    // Bound lazily, a function that no loaded library defines would end the process when it is
    // first called; bound now, the load fails and names it.
    loader_.setLoadHints(loader_.loadHints() | QLibrary::ResolveAllSymbolsHint);
    if (!loader_.load()) {
        error_ = loader_.errorString();
        return false;
    }
    codeLoaded_ = true;
    instance = createRoot([this] { return loader_.instance(); }, error_);
    return instance != nullptr;
}

bool DynamicPlugin::isLoaded() const
{
    return loader_.isLoaded() && instance != nullptr;
}

}  // namespace liblumeyard
