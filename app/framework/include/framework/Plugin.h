// The records of plug-ins: one linked into the executable, or one loaded from a file. A record
// holds the plug-in's metadata first; its root object is made only for the plug-in kept under
// its key, so nothing of a passed-over file runs.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPluginLoader>
#include <QString>

#include "framework/FrameworkExport.h"

namespace liblumeyard {

class LUMEYARD_FRAMEWORK_EXPORT Plugin {
public:
    Plugin() = default;
    Plugin(QObject* instance, QJsonObject metaData);
    virtual ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // How a line about the plug-in names it: by its file, or by the class of a built-in one.
    QString name() const;

    QObject* instance = nullptr;  // the root object; null when the plug-in has none
    QJsonObject metaData;
    QString fileName;  // the file the plug-in comes from; empty for a built-in one
};

// Deletes its root object when released.
class LUMEYARD_FRAMEWORK_EXPORT StaticPlugin : public Plugin {
public:
    explicit StaticPlugin(const QStaticPlugin& entry);
    ~StaticPlugin() override;

    // Makes the root object; false, with errorString, when there is none.
    bool create();
    QString errorString() const { return error_; }

private:
    QStaticPlugin entry_;
    QString error_;
};

// Unloads its file when released, which also deletes the root object. Made, it has read the
// file's metadata only.
class LUMEYARD_FRAMEWORK_EXPORT DynamicPlugin : public Plugin {
public:
    explicit DynamicPlugin(const QString& filePath);
    ~DynamicPlugin() override;

    // Loads the file, every symbol bound, and makes the root object; false, with errorString,
    // when either fails.
    bool create();
    // Loaded means the file is loaded and its root object exists.
    bool isLoaded() const;
    // Whether the file's code came into the process, even when its root object then failed:
    // the code stays, as loaded plug-ins are never unmapped while the process runs.
    bool codeLoaded() const { return codeLoaded_; }
    QString errorString() const { return error_; }

private:
    QPluginLoader loader_;
    bool codeLoaded_ = false;
    QString error_;
};

}  // namespace liblumeyard
