// Client-library pointers as Qt signal arguments, also across queued connections.
#pragma once

#include <QMetaType>
#include <vector>

#include "TLClassMain/GcObject.h"
#include "TLClassMain/ITL.h"

Q_DECLARE_METATYPE(CGcObjectPointer)
Q_DECLARE_METATYPE(std::vector<CTLPointer>)

namespace MainSpace {
// Once per process, before the first queued connection carries them.
void RegisterGcObjectMetaTypes();
}  // namespace MainSpace
