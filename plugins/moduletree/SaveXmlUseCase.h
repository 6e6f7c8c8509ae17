#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "liblumeyard/UseCaseController.h"

class QWidget;

namespace kestrel::core {
class Module;
class Port;
}  // namespace kestrel::core

namespace liblumeyard {
class CameraManager;
}

// Copies a module's description file byte for byte to a file the user picks.
class SaveXmlUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    // Returns the chosen path, empty when cancelled; the default asks with QFileDialog.
    using FileDialog = std::function<std::string(QWidget* parent, const QString& title, const QString& proposal,
                                                 const QString& filter)>;

    // Shows a failure of the export; the default is a warning box.
    using Warning = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    SaveXmlUseCase(std::shared_ptr<liblumeyard::CameraManager> cameraManager, QObject* parent);

    void setFileDialog(FileDialog dialog) { fileDialog_ = std::move(dialog); }
    void setWarning(Warning warning) { warning_ = std::move(warning); }
    // Tells the user, over the dock that asked for the export, why it failed.
    void showFailure(const QString& text);

    // kind is "tl", "interface" or "device"; failures leave as exceptions, those after the
    // choice of the file naming it.
    void saveXml(const QString& kind, const std::string& key, bool remote);
    std::shared_ptr<kestrel::core::Module> findModule(const QString& kind, const std::string& key);
    std::string getSaveFileName(const std::string& name);

private:
    std::shared_ptr<kestrel::core::Port> portOf(const std::shared_ptr<kestrel::core::Module>& module, bool remote);

    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    QWidget* parentWidget_;
    FileDialog fileDialog_;
    Warning warning_;
};
