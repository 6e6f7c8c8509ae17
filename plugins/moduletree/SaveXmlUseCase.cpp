/*
 * Saves the description file of a system, interface or device, or of a device's remote side, to a
 * path the user picks. saveXml finds the module by kind and key, takes its port, proposes the name
 * given by the port's first URL, then reads the bytes through that port and writes them. Failures
 * leave saveXml as exceptions; showFailure is the separate way to present one. The file dialog and
 * the warning are held as callables, with the defaults defined here.
 */
#include "SaveXmlUseCase.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>
#include <stdexcept>
#include <vector>

#include "DescriptionFile.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceAccessStatus.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Port.h"
#include "kestrel/core/System.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceManager.h"

namespace {

std::string defaultFileDialog(QWidget* parent, const QString& title, const QString& proposal, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, proposal, filter).toStdString();
}

// The text names the module and the SDK's reason: shown as written, never as markup.
void defaultWarning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Returns the first module with this key, skipping null entries, or null if none matches.
template <class Modules>
std::shared_ptr<kestrel::core::Module> byKey(const Modules& modules, const std::string& key)
{
    for (const auto& module : modules) {
        if (module && module->Key() == key)
            return module;
    }
    return nullptr;
}

}  // namespace

// The parent widget stays null when the parent is not a QWidget; the dialogs then open without a
// parent.
SaveXmlUseCase::SaveXmlUseCase(std::shared_ptr<liblumeyard::CameraManager> cameraManager, QObject* parent)
    : UseCaseController(parent),
      cameraManager_(std::move(cameraManager)),
      parentWidget_(qobject_cast<QWidget*>(parent)),
      fileDialog_(defaultFileDialog),
      warning_(defaultWarning)
{
}

void SaveXmlUseCase::showFailure(const QString& text)
{
    warning_(parentWidget_, tr("Save Xml"), text);
}

void SaveXmlUseCase::saveXml(const QString& kind, const std::string& key, bool remote)
{
    // Held to the end: a device opened only for this export closes when it is released.
    const std::shared_ptr<kestrel::core::Module> module = findModule(kind, key);
    const std::shared_ptr<kestrel::core::Port> port = portOf(module, remote);
    port->EnsureInitialized();
    const std::shared_ptr<kestrel::core::PortURL> url = port->URLs().at(0);
    // The name comes from the module, so it passes through safeFileName before it becomes part of
    // a proposed path. Asking before reading means a cancelled dialog, which gives an empty path,
    // costs no transfer.
    const std::string path = getSaveFileName(descriptionfile::safeFileName(url->FileName()));
    if (path.empty())
        return;
    std::vector<uint8_t> bytes;
    // Only size and read failures get the target path added to their text; exceptions from the
    // write below pass unchanged.
    try {
        const uint64_t size = url->FileSize();
        // Checked before the read, because the size is reported by the module and decides how many
        // bytes are requested.
        descriptionfile::checkSize(size);
        bytes = port->Read(url->FileRegisterAddress(), size);
    } catch (const std::exception& e) {
        throw std::runtime_error("Couldn't read the description to save as " + path + ": " + e.what());
    }
    descriptionfile::write(path, bytes);
}

// Initializes each level before asking it for the next: the device before its remote device, and
// that before its port. With remote set, a system or interface fails the cast and throws.
std::shared_ptr<kestrel::core::Port> SaveXmlUseCase::portOf(const std::shared_ptr<kestrel::core::Module>& module,
                                                            bool remote)
{
    if (!remote) {
        module->EnsureInitialized();
        return module->Port();
    }
    const auto device = std::dynamic_pointer_cast<kestrel::core::Device>(module);
    if (!device)
        throw std::runtime_error("Couldn't downcast Module to Device. This shouldn't ever happen.");
    device->EnsureInitialized();
    const auto remoteDevice = device->RemoteDevice();
    remoteDevice->EnsureInitialized();
    return remoteDevice->Port();
}

std::shared_ptr<kestrel::core::Module> SaveXmlUseCase::findModule(const QString& kind, const std::string& key)
{
    liblumeyard::DeviceManager& devices = cameraManager_->deviceManager();
    const liblumeyard::DeviceManager::ModuleSnapshot snapshot = devices.snapshot();
    std::shared_ptr<kestrel::core::Module> module;
    if (kind == "tl") {
        module = byKey(snapshot.systems, key);
    } else if (kind == "interface") {
        module = byKey(snapshot.interfaces, key);
    } else if (kind == "device") {
        // A device that is already open is reused rather than opened a second time; otherwise its
        // descriptor opens it read-only, and the caller's pointer keeps it open.
        if (const auto open = devices.device(QString::fromStdString(key)))
            return open->sdkDevice();
        for (const auto& descriptor : snapshot.deviceDescriptors) {
            if (descriptor && descriptor->Key() == key) {
                return descriptor->OpenDevice(kestrel::core::DeviceAccessType::ReadOnly);
            }
        }
    }
    // Reached with null both for an unknown kind and for a known kind whose key is not in the
    // snapshot, such as "tl" with the key of a system that has gone.
    if (!module)
        throw std::runtime_error("Invlide type: " + kind.toStdString());
    return module;
}

std::string SaveXmlUseCase::getSaveFileName(const std::string& name)
{
    const QString fileName = QString::fromStdString(name);
    const QString proposal = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                             QDir::separator() + fileName);
    // The filter follows the ending of the proposed name: "cam.xml" offers XML files, "cam.zip"
    // ZIP files, and anything else keeps "*". The comparison is case-sensitive, so "CAM.XML" also
    // keeps "*".
    QString filter = "*";
    if (fileName.endsWith("xml")) {
        filter = tr(" XML(*.xml) ");
    } else if (fileName.endsWith("zip")) {
        filter = tr(" ZIP(*.zip) ");
    }
    return fileDialog_(parentWidget_, tr("Save Xml"), proposal, filter);
}
