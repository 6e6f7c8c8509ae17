// The five pages of the camera settings dialog, each over its own form.
#pragma once

#include "ColorPage.h"
#include "DisplayPage.h"
#include "Page.h"
#include "SizePage.h"
#include "SpeedBrightnessPage.h"
#include "TriggerPage.h"
