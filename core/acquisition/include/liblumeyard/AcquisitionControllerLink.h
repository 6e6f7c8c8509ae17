// How pool tasks reach an acquisition controller without owning it.
#pragma once

#include "liblumeyard/SeverableLink.h"

namespace liblumeyard {

class AcquisitionController;

// Severed first thing when the controller goes. Its own lock, not the controller's: the
// engine's callbacks must never wait for a task.
class AcquisitionControllerLink : public SeverableLink<AcquisitionController> {
public:
    using SeverableLink::SeverableLink;
};

}  // namespace liblumeyard
