// Built twice, as two files with one key. Each build's name is a static of an inline function,
// a symbol the process binds once: had both files been loaded, both objects would carry the
// name of the first one loaded.
#include <QObject>

inline const QString& variantName()
{
    static const QString name = QString::fromLatin1(LUMEYARD_TEST_VARIANT);
    return name;
}

class DuplicateKeyPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.DuplicateKeyPlugin" FILE "framework/PluginInterfaceVersion.json")
public:
    DuplicateKeyPlugin() { setObjectName(variantName()); }
};

#include "DuplicateKeyPlugin.moc"
