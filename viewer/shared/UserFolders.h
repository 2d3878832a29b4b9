// Where the viewer and its plug-ins keep what they write. The program folder comes first, as
// shipped; an installed program's folder is read-only for its users, and then the files go to
// the user's own folders instead of being lost.
#pragma once

#include <QString>

#include "shared/ViewerShared.h"

namespace MainSpace {

// $XDG_CONFIG_HOME/ZorvinView, else ~/.config/ZorvinView.
ZV_VIEWER_SHARED_EXPORT QString GetUserConfigFolder();
// $XDG_STATE_HOME/ZorvinView, else ~/.local/state/ZorvinView.
ZV_VIEWER_SHARED_EXPORT QString GetUserStateFolder();
// True when this process may write the file, or make it and the folders it still lacks.
ZV_VIEWER_SHARED_EXPORT bool CanBeWritten(const QString& path);
// A settings file kept beside the program: that path while it can be written, else the same
// file name in the user's configuration folder.
ZV_VIEWER_SHARED_EXPORT QString GetWritableSettingsPath(const QString& programPath);
// Where such a file is read from: the user's own copy once there is one, else the file shipped
// beside the program, whose defaults a packager chose.
ZV_VIEWER_SHARED_EXPORT QString GetReadableSettingsPath(const QString& programPath);
// Where the file dialogs and saves start before the user chose a folder: the user's pictures
// folder when it exists, else the home folder; never the program's own folder, which belongs to
// whoever installed the suite.
ZV_VIEWER_SHARED_EXPORT QString GetUserSaveFolder();

}  // namespace MainSpace
