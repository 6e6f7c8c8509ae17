#include "framework/Plugin.h"

#include <exception>
#include <utility>

namespace liblumeyard {

Plugin::Plugin(QObject* instance_, QJsonObject metaData_) : instance(instance_), metaData(std::move(metaData_)) {}

Plugin::~Plugin() = default;

StaticPlugin::StaticPlugin(const QStaticPlugin& entry) : Plugin(entry.instance(), entry.metaData()) {}

StaticPlugin::~StaticPlugin()
{
    delete instance;
}

DynamicPlugin::DynamicPlugin(const QString& filePath) : loader_(filePath)
{
    // A root object whose constructor throws is a plug-in that did not load, not a program
    // that cannot start.
    try {
        instance = loader_.instance();
    } catch (const std::exception& e) {
        creationError_ = QString::fromLocal8Bit(e.what());
        creationFailed_ = true;
    } catch (...) {
        creationFailed_ = true;
    }
    if (creationFailed_ && creationError_.isEmpty()) {
        creationError_ = QStringLiteral("unknown exception");
    }
    metaData = loader_.metaData();
    loader_.load();
}

DynamicPlugin::~DynamicPlugin()
{
    loader_.unload();
}

bool DynamicPlugin::isLoaded() const
{
    return loader_.isLoaded() && instance != nullptr;
}

QString DynamicPlugin::errorString() const
{
    if (creationFailed_) {
        return QStringLiteral("The plug-in \"%1\" could not be created: %2").arg(loader_.fileName(), creationError_);
    }
    if (loader_.isLoaded() && instance == nullptr) {
        return QStringLiteral("The plug-in \"%1\" has no root object").arg(loader_.fileName());
    }
    return loader_.errorString();
}

}  // namespace liblumeyard
