/*
 * Hands the parent to QObject, which deletes the controller with it.
 */
#include "liblumeyard/UseCaseController.h"

namespace liblumeyard {

UseCaseController::UseCaseController(QObject* parent) : QObject(parent) {}

}  // namespace liblumeyard
