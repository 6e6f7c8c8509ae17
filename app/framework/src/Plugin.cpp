#include "framework/Plugin.h"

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
    instance = loader_.instance();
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
    if (loader_.isLoaded() && instance == nullptr) {
        return QStringLiteral("The plug-in \"%1\" has no root object").arg(loader_.fileName());
    }
    return loader_.errorString();
}

}  // namespace liblumeyard
