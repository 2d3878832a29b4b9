/*
 * Registers the two argument types under their names with Qt's run-time type system.
 */
#include "devicewindow/GcObjectMetaTypes.h"

void MainSpace::RegisterGcObjectMetaTypes() {
    qRegisterMetaType<CGcObjectPointer>("CGcObjectPointer");
    qRegisterMetaType<std::vector<CTLPointer>>("std::vector<CTLPointer>");
}
