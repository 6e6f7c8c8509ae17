#pragma once

#include <QMetaType>
#include <memory>

#include "kestrel/ipl/Image.h"

// Frames travel between threads through queued signals; kestrel_ipl_qimage registers the
// type under this name when it is loaded.
Q_DECLARE_METATYPE(std::shared_ptr<kestrel::ipl::Image>)
