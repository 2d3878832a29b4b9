// Saving pictures so that a failed save never costs the file that was there: the bytes go to a new
// file beside it, renamed over it once complete; a link or pipe another user planted is refused.
#pragma once

#include <QImage>
#include <QString>

#include "shared/ViewerShared.h"

namespace GenICam {
namespace Client {
class CSyncLater;
}
}  // namespace GenICam

namespace MainSpace {

// Why a file could not be replaced, from errno after the failed replace: "<path>: <reason>".
ZV_VIEWER_SHARED_EXPORT QString FileFailure(const QString& path);
// The picture encoded in format (the path's suffix when format is null) and put in the place of the
// file at path. False with reason naming the file and why otherwise. With later, the file is made
// durable with the others of its burst when that is flushed, not before it is renamed into place.
ZV_VIEWER_SHARED_EXPORT bool SaveImageFile(const QImage& image, const QString& path, const char* format,
                                           QString& reason, GenICam::Client::CSyncLater* later = nullptr);

}  // namespace MainSpace
