// The records of loaded plug-ins: one linked into the executable, or one loaded from a file.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPluginLoader>
#include <QString>

#include "framework/FrameworkExport.h"

class QStaticPlugin;

namespace liblumeyard {

class LUMEYARD_FRAMEWORK_EXPORT Plugin {
public:
    Plugin() = default;
    Plugin(QObject* instance, QJsonObject metaData);
    virtual ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    QObject* instance = nullptr;  // the root object; null when the plug-in has none
    QJsonObject metaData;
};

// Deletes its root object when released.
class LUMEYARD_FRAMEWORK_EXPORT StaticPlugin : public Plugin {
public:
    explicit StaticPlugin(const QStaticPlugin& entry);
    ~StaticPlugin() override;
};

// Unloads its file when released, which also deletes the root object.
class LUMEYARD_FRAMEWORK_EXPORT DynamicPlugin : public Plugin {
public:
    explicit DynamicPlugin(const QString& filePath);
    ~DynamicPlugin() override;

    // Loaded means the file is loaded and its root object exists.
    bool isLoaded() const;
    QString errorString() const;

private:
    QPluginLoader loader_;
    bool creationFailed_ = false;  // the root object's constructor threw
    QString creationError_;
};

}  // namespace liblumeyard
