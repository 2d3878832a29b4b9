/*
 * Answers one data stream information query by picking the figure the command names and passing
 * it, with the client's type, buffer and size pointers, to the reply helper for its data type. A
 * figure held as a callable is called inside its own case and nowhere else, so a query pays only
 * for what it asked. Commands without an answer leave by exception with GC_ERR_NOT_IMPLEMENTED,
 * before anything is written to the client's pointers.
 */
#include "StreamInfo.h"

#include "Buffer/InfoReply.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

void ReplyStreamInfo(const STREAM_INFO_FIGURES& figures, const std::string& caller, STREAM_INFO_CMD iInfoCmd,
                     INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Switching on the plain integer lets a value outside the enumeration reach the default case
    // and be refused there. The same integer fits the %d of the two messages.
    const int32_t command = static_cast<int32_t>(iInfoCmd);
    switch (command) {
        case STREAM_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, figures.id);
        case STREAM_INFO_NUM_DELIVERED: return InfoReply::UInt64(pBuffer, piSize, piType, figures.delivered());
        case STREAM_INFO_NUM_UNDERRUN: return InfoReply::UInt64(pBuffer, piSize, piType, figures.underrun());
        case STREAM_INFO_NUM_ANNOUNCED: return InfoReply::SizeT(pBuffer, piSize, piType, figures.announced());
        case STREAM_INFO_NUM_QUEUED: return InfoReply::SizeT(pBuffer, piSize, piType, figures.queued());
        case STREAM_INFO_NUM_AWAIT_DELIVERY: return InfoReply::SizeT(pBuffer, piSize, piType, figures.awaitDelivery());
        case STREAM_INFO_NUM_STARTED: return InfoReply::UInt64(pBuffer, piSize, piType, figures.started());
        case STREAM_INFO_PAYLOAD_SIZE:
            throw CTLException(caller, __LINE__, GC_ERR_NOT_IMPLEMENTED, "This StreamInfo Command is not implemented!");
        case STREAM_INFO_IS_GRABBING: return InfoReply::Bool(pBuffer, piSize, piType, figures.grabbing);
        // False agrees with the refusal of STREAM_INFO_PAYLOAD_SIZE above: the stream names no
        // payload size of its own, so a client has to take it from the camera.
        case STREAM_INFO_DEFINES_PAYLOADSIZE: return InfoReply::Bool(pBuffer, piSize, piType, false);
        case STREAM_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, figures.tlType());
        case STREAM_INFO_NUM_CHUNKS_MAX:
            throw CTLException(caller, __LINE__, GC_ERR_NOT_IMPLEMENTED,
                               FormatString("Stream info command %d not available", command));
        case STREAM_INFO_BUF_ANNOUNCE_MIN: return InfoReply::SizeT(pBuffer, piSize, piType, figures.announceMinimum);
        case STREAM_INFO_BUF_ALIGNMENT: return InfoReply::SizeT(pBuffer, piSize, piType, figures.alignment);
        default:
            throw CTLException(caller, __LINE__, GC_ERR_NOT_IMPLEMENTED,
                               FormatString("Stream info command %d not implemented", command));
    }
}

}  // namespace Client
}  // namespace GenICam
