// One translation unit holds the key functions, so each interface has one exported vtable.
#include "framework/CameraInterface.h"
#include "framework/CameraManagerInterface.h"
#include "framework/CommandLineInterface.h"
#include "framework/CommandLineParserInterface.h"
#include "framework/DialogInterface.h"
#include "framework/DockWidgetInterface.h"
#include "framework/JsonInterface.h"
#include "framework/MenuInterface.h"
#include "framework/ToolBarInterface.h"

// Moving one of these into its header would leave its class without a key function, as the other
// virtuals are pure, and each library using it could emit its own vtable.
CameraInterface::~CameraInterface() = default;
CameraManagerInterface::~CameraManagerInterface() = default;
DialogInterface::~DialogInterface() = default;
DockWidgetInterface::~DockWidgetInterface() = default;
MenuInterface::~MenuInterface() = default;
CommandLineInterface::~CommandLineInterface() = default;
CommandLineParserInterface::~CommandLineParserInterface() = default;

ToolBarInterface::~ToolBarInterface() = default;

// Plug-ins that do not override this get the top area.
Qt::ToolBarArea ToolBarInterface::getToolBarArea() const
{
    return Qt::TopToolBarArea;
}

// Unlike the other interfaces this one is itself a QObject, which its signal requires, so an
// implementer must not inherit QObject a second time.
JsonInterface::JsonInterface(QObject* parent) : QObject(parent) {}

JsonInterface::~JsonInterface() = default;
