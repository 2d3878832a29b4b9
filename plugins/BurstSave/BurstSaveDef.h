// What the image-sequence saver's plug-in object and its dialog share.
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

// Why a saving run ends; travels queued from the processing thread to the dialog.
typedef int REASON_IMG_SAVE_FAILURE;
enum : REASON_IMG_SAVE_FAILURE {
    REASON_MAX_COUNT_REACHED = 0,
    REASON_SAVE_FAILED = 1,
    REASON_TIMER_FAILED = 2,
    REASON_RAW_FILE_ERROR = 3,
};

// The settings of one saving run, copied from the dialog at Start.
struct IMG_SAVE_PARAM {
    QString Folder;
    QString Extension;  // "bmp", "jpg", "png" or "raw"
    int32_t MaxCount = 0;
    int32_t Mode = 0;  // 0 every image, 1 at most one image per interval
    int32_t IntervalMs = 0;
    bool Mono = false;  // the dialog's camera flag, for frames that name no pixel format
};
