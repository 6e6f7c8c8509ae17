/*
 * Registers the shared image pointer with Qt during static initialisation.
 */
#include "kestrel/ipl/ImageMetaType.h"

namespace {

const int kImageMetaType =
    qRegisterMetaType<std::shared_ptr<kestrel::ipl::Image>>("std::shared_ptr<kestrel::ipl::Image>");

}  // namespace
