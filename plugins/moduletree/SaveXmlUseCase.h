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

    SaveXmlUseCase(std::shared_ptr<liblumeyard::CameraManager> cameraManager, QObject* parent);

    void setFileDialog(FileDialog dialog) { fileDialog_ = std::move(dialog); }

    // kind is "tl", "interface" or "device"; failures leave as exceptions.
    void saveXml(const QString& kind, const std::string& key, bool remote);
    std::shared_ptr<kestrel::core::Module> findModule(const QString& kind, const std::string& key);
    std::string getSaveFileName(const std::string& name);

private:
    std::shared_ptr<kestrel::core::Port> portOf(const std::shared_ptr<kestrel::core::Module>& module, bool remote);

    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    QWidget* parentWidget_;
    FileDialog fileDialog_;
};
