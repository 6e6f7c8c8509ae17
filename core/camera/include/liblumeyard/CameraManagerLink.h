// How cameras and their pool tasks reach the camera manager without owning it.
#pragma once

#include <mutex>

#include "liblumeyard/SeverableLink.h"

namespace liblumeyard {

class CameraManager;

// Recursive: what runs with the manager may reach the link again on the same thread.
class CameraManagerLink : public SeverableLink<CameraManager, std::recursive_mutex> {
public:
    using SeverableLink::SeverableLink;
};

}  // namespace liblumeyard
