// A plug-in file built against another layout of the dock interface, under its identifier:
// one more virtual function comes first. Built with the metadata of another interface
// version, and without any.
#include <QDockWidget>
#include <QObject>
#include <QtPlugin>

class DockWidgetInterface {
public:
    virtual ~DockWidgetInterface() = default;
    virtual QString title() const = 0;
    virtual QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() = 0;
};
Q_DECLARE_INTERFACE(DockWidgetInterface, "quovera.Lumeyard.DockWidgetInterface")

class OtherInterfacePlugin : public QObject, public DockWidgetInterface {
    Q_OBJECT
#ifdef LUMEYARD_TEST_NO_VERSION
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.OtherInterfacePlugin")
#else
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.OtherInterfacePlugin" FILE "OtherInterfaceVersion.json")
#endif
    Q_INTERFACES(DockWidgetInterface)
public:
    QString title() const override
    {
        return QStringLiteral("Other layout");
    }
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override
    {
        if (dock_ == nullptr) {
            dock_ = new QDockWidget(title());
            dock_->setObjectName(QStringLiteral("OtherLayoutDockWidget"));
        }
        return {{dock_, static_cast<Qt::DockWidgetArea>(0x40)}};
    }

private:
    QDockWidget* dock_ = nullptr;
};

#include "OtherInterfacePlugin.moc"
