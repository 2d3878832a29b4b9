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
// The same for names whose dots are no extension: a name that does not end in an extension the
// dialog's filters list takes the selected filter's first.
ZV_VIEWER_SHARED_EXPORT QString WithListedFilterSuffix(const QString& path, const QString& selectedFilter,
                                                       const QString& filters);

}  // namespace MainSpace
