// A plug-in file whose root object cannot be made: its constructor throws. Built twice, once
// throwing a standard exception and once something else.
#include <QObject>
#include <stdexcept>

class ThrowingPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.ThrowingPlugin" FILE "framework/PluginInterfaceVersion.json")
public:
    ThrowingPlugin()
    {
#ifdef LUMEYARD_TEST_THROW_STD
        throw std::runtime_error("no licence for this sensor");
#else
        throw 42;
#endif
    }
};

#include "ThrowingPlugin.moc"
