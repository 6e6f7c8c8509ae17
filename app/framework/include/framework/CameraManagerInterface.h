/*
 * A plug-in implements this to be handed the camera manager; the plug-in manager finds it by
 * casting the plug-in's root object with qobject_cast.
 */
#pragma once

#include <QtPlugin>
#include <memory>

#include "framework/FrameworkExport.h"

namespace liblumeyard {
class CameraManager;
}

class LUMEYARD_FRAMEWORK_EXPORT CameraManagerInterface {
public:
    virtual ~CameraManagerInterface();
    /* The pointer is shared, so a plug-in that keeps a copy also keeps the manager alive for that
       long. */
    virtual void setCameraManager(const std::shared_ptr<liblumeyard::CameraManager>& cameraManager) = 0;
};

#define CameraManagerInterface_iid "quovera.Lumeyard.CameraManagerInterface"
Q_DECLARE_INTERFACE(CameraManagerInterface, CameraManagerInterface_iid)
