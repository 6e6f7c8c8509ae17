// A plug-in file whose destructor throws, as one whose last write fails may.
#include <QObject>
#include <stdexcept>

namespace {

void storeCalibration()
{
    throw std::runtime_error("the calibration could not be stored");
}

}  // namespace

class ThrowingEndPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.ThrowingEndPlugin" FILE "framework/PluginInterfaceVersion.json")
public:
    ~ThrowingEndPlugin() override { storeCalibration(); }
};

#include "ThrowingEndPlugin.moc"
