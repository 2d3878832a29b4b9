// File names proposed from a camera's name: they stay inside the folder they are proposed in.
#pragma once

#include <QString>

#include "shared/ViewerShared.h"

namespace MainSpace {

// Separators, ".." and control characters become "_"; a lone "." becomes "_".
ZV_VIEWER_SHARED_EXPORT QString MakeSafeFileName(const QString& name);
// A name that stays in the folder it is joined to: not empty and left as it is by MakeSafeFileName.
ZV_VIEWER_SHARED_EXPORT bool IsPlainFileName(const QString& name);
// Qt's own file dialog adds no suffix: a name chosen without one takes the first pattern of the
// selected filter ("Lut file (*.lut)" gives ".lut"); a wildcard pattern adds nothing.
ZV_VIEWER_SHARED_EXPORT QString WithFilterSuffix(const QString& path, const QString& filter);

}  // namespace MainSpace
