// Carries the acquisition data messages both ways between the host and a plug-in.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QtPlugin>

#include "framework/FrameworkExport.h"

class LUMEYARD_FRAMEWORK_EXPORT JsonInterface : public QObject {
    Q_OBJECT
public:
    ~JsonInterface() override;

public slots:
    virtual void onDataChanged(QJsonObject json) = 0;

signals:
    void dataChanged(const QJsonObject& json);

protected:
    explicit JsonInterface(QObject* parent = nullptr);
};

#define JsonInterface_iid "quovera.Lumeyard.JsonInterface"
Q_DECLARE_INTERFACE(JsonInterface, JsonInterface_iid)
