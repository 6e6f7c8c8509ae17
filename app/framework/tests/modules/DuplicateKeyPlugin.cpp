// Built twice, as two files with one key; the object's name tells the files apart.
#include <QObject>

class DuplicateKeyPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.DuplicateKeyPlugin")
public:
    DuplicateKeyPlugin() { setObjectName(QString::fromLatin1(LUMEYARD_TEST_VARIANT)); }
};

#include "DuplicateKeyPlugin.moc"
