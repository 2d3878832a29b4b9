// What the viewer's shared library (libZvViewerShared.so) exports to the viewer and the plug-ins.
#pragma once

#define ZV_VIEWER_SHARED_EXPORT __attribute__((visibility("default")))
