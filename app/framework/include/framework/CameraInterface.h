// What a plug-in implements to receive the camera proxy. Not the camera abstraction
// liblumeyard::CameraInterface, which the proxy itself implements.
#pragma once

#include <QtPlugin>

#include "framework/FrameworkExport.h"

namespace liblumeyard {
class CameraProxy;
}

class LUMEYARD_FRAMEWORK_EXPORT CameraInterface {
public:
    virtual ~CameraInterface();
    virtual void setCamera(liblumeyard::CameraProxy* camera) = 0;
};

#define CameraInterface_iid "quovera.Lumeyard.CameraInterface"
Q_DECLARE_INTERFACE(CameraInterface, CameraInterface_iid)
