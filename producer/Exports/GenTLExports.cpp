// The exported GenTL functions every producer shares. Each one is the shared export frame around
// exactly one module operation; a producer brings its module classes ("ProducerModules.h") and
// the few steps in which it differs (ProducerHooks).
#include <cstring>
#include <memory>

#include "Buffer/InfoReply.h"
#include "Errors/ErrorPolicy.h"
#include "Errors/TLIError.h"
#include "Exports/ProducerHooks.h"
#include "Frame/ExportFrame.h"
#include "Module/ObjectRegistry.h"
#include "ProducerModules.h"
#include "System/TL.h"
#include "gentl/GenTL.h"

using namespace GenICam::Client;

extern "C" {
// Declared here first with C linkage, so the definitions further down keep it although they stand
// outside this block.
ZV_GENTL_FUNCTIONS(ZV_GENTL_DECLARE_FUNCTION)
}

namespace {

// The one system module; GCInitLib, GCCloseLib, TLOpen and TLClose must not race each other.
CTL* g_openTL = nullptr;

// Ends the system module through the global, not through a handle. The local owner takes the
// pointer and the global is cleared before the destructor runs at the end of the scope, so
// g_openTL does not name a system that is being destroyed. No call may still be using the system:
// TLClose and CloseLibraryTL both come here only after the frame has waited for the others.
void CloseOpenTL() {
    std::unique_ptr<CTL> tl(g_openTL);
    g_openTL = nullptr;
}

// Closing the library still waits for the calls in progress on the system and its modules.
void CloseLibraryTL() {
    // GCCloseLib holds no pin on the system, so this form waits until no call is left, where
    // CloseCall allows for the one pin of its own call. With no system open there is nothing to
    // do, and if another thread is already closing it, CloseOpenTL does not run here.
    if (g_openTL != nullptr) Frame::CloseOutsideCall(g_openTL->ToHandle(), CloseOpenTL);
}

// A buffer of our producers holds one part, the image: each part command is answered by the
// buffer command of the same meaning; BUFFER_INFO_CUSTOM_ID where none has one.
BUFFER_INFO_CMD BufferCommandOfPart(BUFFER_PART_INFO_CMD iInfoCmd) {
    // For example, a question for the part's data size is answered with the filled size of the
    // buffer, not with its full capacity. BUFFER_PART_INFO_DATA_TYPE has no counterpart and would
    // end in the default; DSGetBufferPartInfo answers it before asking here.
    switch (iInfoCmd) {
        case BUFFER_PART_INFO_BASE: return BUFFER_INFO_BASE;
        case BUFFER_PART_INFO_DATA_SIZE: return BUFFER_INFO_SIZE_FILLED;
        case BUFFER_PART_INFO_DATA_FORMAT: return BUFFER_INFO_PIXELFORMAT;
        case BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE: return BUFFER_INFO_PIXELFORMAT_NAMESPACE;
        case BUFFER_PART_INFO_WIDTH: return BUFFER_INFO_WIDTH;
        case BUFFER_PART_INFO_HEIGHT: return BUFFER_INFO_HEIGHT;
        case BUFFER_PART_INFO_XOFFSET: return BUFFER_INFO_XOFFSET;
        case BUFFER_PART_INFO_YOFFSET: return BUFFER_INFO_YOFFSET;
        case BUFFER_PART_INFO_XPADDING: return BUFFER_INFO_XPADDING;
        case BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT: return BUFFER_INFO_DELIVERED_IMAGEHEIGHT;
        default: return BUFFER_INFO_CUSTOM_ID;
    }
}

// Answers from the buffer object when BufferCall could tie the handle to this stream. A null
// buffer means it could not; the stream then looks the handle up itself, so the caller gets the
// stream's own error for it.
void GetBufferInfo(CDataStream& stream, CBufferInfo* announced, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                   INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    if (announced != nullptr) return announced->GetBufferInfo(iInfoCmd, piType, pBuffer, piSize);
    stream.GetBufferInfo(hBuffer, iInfoCmd, piType, pBuffer, piSize);
}

}  // namespace

// ---- library ----

GC_API GCInitLib(void) {
    // Taken outside the lambda, because __func__ inside it would name the lambda's call operator.
    // Error texts show this name as GenICam::Client::GCInitLib.
    const char* const name = __func__;
    // Guard and not Call: Call refuses everything while the library is uninitialised, which is the
    // very state this function has to start from.
    return Frame::Guard(name, [&] {
        if (Frame::IsInitialized())
            Frame::Fail(name, __LINE__, GC_ERR_RESOURCE_IN_USE, "GCInitLib already initialized");
        // The flag is set only after the start-up work. If StartLibrary throws, the library stays
        // uninitialised and GCInitLib can be called again.
        ProducerHooks::StartLibrary();
        Frame::SetInitialized(true);
    });
}

GC_API GCCloseLib(void) {
    const char* const name = __func__;
    // Call makes a second close, or one without GCInitLib, fail with GC_ERR_NOT_INITIALIZED.
    return Frame::Call(name, [&] {
        // The inner Guard catches what the close throws and records it as the last error, but its
        // code is dropped, so the next line is still reached. Without it the exception would leave
        // the body and the flag would stay set.
        Frame::Guard(name, CloseLibraryTL);  // a failing close does not keep the library open
        Frame::SetInitialized(false);
    });
}

// The refusal before GCInitLib is recorded as the producer's policy says; a too-small text buffer
// gives the policy's too-small code and records nothing.
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
    // The empty body makes this the initialisation check alone. It must come before the stored
    // error is read, since a refusal may itself become that error under the producer's policy.
    const GC_ERROR refused = Frame::Call(__func__, [] {});
    if (refused != GC_ERR_SUCCESS) return refused;
    const CTLIError& error = CTLIError::GetInstance();
    // These refusals are returned directly and not thrown through Frame::Fail, which would
    // overwrite the very error the caller is asking for.
    if (piErrorCode == nullptr || piSize == nullptr) return GC_ERR_INVALID_PARAMETER;
    const std::string_view text = error.GetText();
    // One more for the terminating zero: a text of 20 characters needs 21 bytes.
    const size_t needed = text.size() + 1;
    if (sErrText != nullptr) {
        // The caller learns the needed size and can try again with a larger buffer; the stored
        // error is untouched and piErrorCode is not written. A null sErrText skips this block, so
        // a pure size query succeeds and also delivers the code.
        if (*piSize < needed) {
            *piSize = needed;
            return ErrorPolicy().bufferTooSmall;
        }
        std::memcpy(sErrText, text.data(), text.size());
        // The copy takes only the characters of the view, so the terminator is written by hand;
        // the size check has left room for it.
        sErrText[text.size()] = '\0';
    }
    *piSize = needed;
    *piErrorCode = error.GetCode();
    return GC_ERR_SUCCESS;
}

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = __func__;
    return Frame::Call(name, [&] {
        // The cast turns a negative command into a huge number, so a single comparison refuses
        // both ends of the range: -1 becomes 4294967295.
        if (static_cast<uint32_t>(iInfoCmd) > ProducerHooks::kLastLibraryInfo)
            Frame::Fail(name, __LINE__, GC_ERR_NOT_IMPLEMENTED, "Unsupported GCInfo parameter");
        ProducerHooks::GetLibraryInfo(iInfoCmd, piType, pBuffer, piSize);
    });
}

// ---- ports of any module ----

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
    // PortCall takes the handle of any live module, whatever its class, because it works on the
    // ICommonBase face they share. The module is held until ReadData returns.
    return Frame::PortCall(__func__, hPort, [&](ICommonBase& port) { port.ReadData(iAddress, pBuffer, piSize); });
}

// A successful write may leave a hint as the thread's last error (a packet size larger than the
// host adapter's MTU): each write begins without one.
GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
    // Cleared ahead of the frame, so an error that the write itself records afterwards is kept.
    CTLIError::GetInstance().Clear();
    return Frame::PortCall(__func__, hPort, [&](ICommonBase& port) { port.WriteData(iAddress, pBuffer, piSize); });
}

GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    // The stacked frame sets the count to 0 when it refuses the call. A caller passing 5 entries
    // with a dead handle gets GC_ERR_INVALID_HANDLE and a count of 0, not 5 entries that look
    // processed. Once the body runs, the count is up to ReadDataStacked.
    return Frame::StackedPortCall(__func__, hPort, piNumEntries,
                                  [&](ICommonBase& port) { port.ReadDataStacked(pEntries, piNumEntries); });
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    return Frame::StackedPortCall(__func__, hPort, piNumEntries,
                                  [&](ICommonBase& port) { port.WriteDataStacked(pEntries, piNumEntries); });
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
    return Frame::PortCall(__func__, hPort, [&](ICommonBase& port) { port.GetURL(sURL, piSize); });
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* iNumURLs) {
    return Frame::PortCall(__func__, hPort, [&](ICommonBase& port) { port.GetNumPortURLs(iNumURLs); });
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize) {
    return Frame::PortCall(__func__, hPort, [&](ICommonBase& port) {
        port.GetPortURLInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Frame::PortCall(__func__, hPort,
                           [&](ICommonBase& port) { port.GetPortInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    const char* const name = __func__;
    return Frame::PortCall(name, hEventSrc, [&](ICommonBase& source) {
        // Checked before Register, so that no event is registered whose handle could not be given
        // back.
        if (phEvent == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid Parameter");
        static_cast<IEventSrc&>(source).Register(iEventID, phEvent);
        // Possible only after Register has filled in the handle. The source is still held by this
        // call, so it cannot be closed between the two steps.
        Frame::LinkEvent(*phEvent, hEventSrc);
    });
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
    return Frame::PortCall(__func__, hEventSrc,
                           [&](ICommonBase& source) { static_cast<IEventSrc&>(source).Unregister(iEventID); });
}

// ---- event objects ----

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    // The call may wait here for up to iTimeout while it holds the event and its source. A close
    // ends such waits first and then waits for the calls to return; otherwise it could be held up
    // for the whole timeout.
    return Frame::EventCall(__func__, hEvent, [&](CEventObj& event) { event.GetData(pBuffer, piSize, iTimeout); });
}

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    // Works on data the caller passes in, yet the event must still be live: the event object is
    // what interprets pInBuffer.
    return Frame::EventCall(__func__, hEvent, [&](CEventObj& event) {
        event.GetDataInfo(pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
    });
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize) {
    return Frame::EventCall(__func__, hEvent,
                            [&](CEventObj& event) { event.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API EventFlush(EVENT_HANDLE hEvent) {
    return Frame::EventCall(__func__, hEvent, [](CEventObj& event) { event.Flush(); });
}

GC_API EventKill(EVENT_HANDLE hEvent) {
    return Frame::EventCall(__func__, hEvent, [](CEventObj& event) { event.Kill(); });
}

// ---- system module ----

GC_API TLOpen(TL_HANDLE* phTL) {
    const char* const name = __func__;
    return Frame::Call(name, [&] {
        // Tested before the parameter, so a second TLOpen reports GC_ERR_RESOURCE_IN_USE even when
        // phTL is null.
        if (g_openTL != nullptr) Frame::Fail(name, __LINE__, GC_ERR_RESOURCE_IN_USE, "TLOpen already called");
        // Must precede the creation: a system made without a place for its handle would stay open,
        // and the caller could not close it with TLClose.
        if (phTL == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid Parameter");
        // If NewSystem throws, the assignment does not happen; the global stays null and TLOpen
        // can be tried again.
        g_openTL = ProducerHooks::NewSystem();
        *phTL = g_openTL->ToHandle();
    });
}

GC_API TLClose(TL_HANDLE hTL) {
    // Closes through CloseOpenTL instead of deleting the reference, because the global has to be
    // cleared too. A plain delete would leave g_openTL set, and the next TLOpen would be refused
    // as already called.
    return Frame::CloseCall<CTL>(__func__, hTL, [](CTL&) { CloseOpenTL(); });
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // ModuleCall does the handle check: the handle must name a live CTL, and GetInfo runs only
    // after that, with the system held against a close on another thread.
    return Frame::ModuleCall<CTL>(__func__, hTL, [&](CTL& tl) { tl.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
    return Frame::ModuleCall<CTL>(__func__, hTL, [&](CTL& tl) { tl.GetNumInterfaces(piNumIfaces); });
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
    return Frame::ModuleCall<CTL>(__func__, hTL, [&](CTL& tl) {
        // SetReturnParam also reports a data type, but this function has no parameter for it, so
        // the value is received here and dropped.
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        Helper::SetReturnParam(sID, piSize, &type, tl.GetInterfacesID(iIndex));
    });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize) {
    return Frame::ModuleCall<CTL>(__func__, hTL, [&](CTL& tl) {
        tl.GetInterfaceInfo(sIfaceID, iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
    // OwnerCall reads *phIface after OpenInterface has filled it in and links the new interface to
    // the system, so TLClose also waits for calls on the interface. If the open throws, no link is
    // made.
    return Frame::OwnerCall<CTL>(__func__, hTL, phIface, [&](CTL& tl) { tl.OpenInterface(sIfaceID, phIface); });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
    return Frame::ModuleCall<CTL>(__func__, hTL, [&](CTL& tl) { tl.UpdateInterfaceList(pbChanged, iTimeout); });
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
    const char* const name = __func__;
    // A plain ModuleCall, with no link, although a handle is given out: the system owns the
    // interface, and OwnerCall would record that ownership the wrong way round. The parent stays
    // valid here because the pin holds the owners as well.
    return Frame::ModuleCall<CInterface>(name, hIface, [&](CInterface& iface) {
        if (phSystem == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invilid Parameter");
        *phSystem = iface.GetParentTL()->ToHandle();
    });
}

// ---- interface module ----

GC_API IFClose(IF_HANDLE hIface) {
    // The delete is allowed only because CloseCall has by then waited for the other calls on the
    // interface and on what it owns. The frame works with the handle alone afterwards; nothing may
    // use the reference after this.
    return Frame::CloseCall<CInterface>(__func__, hIface, [](CInterface& iface) { delete &iface; });
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize) {
    return Frame::ModuleCall<CInterface>(__func__, hIface,
                                         [&](CInterface& iface) { iface.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
    return Frame::ModuleCall<CInterface>(__func__, hIface, [&](CInterface& iface) { iface.GetNumDevices(piNumDevices); });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
    return Frame::ModuleCall<CInterface>(__func__, hIface, [&](CInterface& iface) {
        // Dropped as in TLGetInterfaceID, since the function has no type parameter.
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        Helper::SetReturnParam(sIDeviceID, piSize, &type, iface.GetDeviceID(iIndex));
    });
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
    return Frame::ModuleCall<CInterface>(__func__, hIface,
                                         [&](CInterface& iface) { iface.UpdateDeviceList(pbChanged, iTimeout); });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    return Frame::ModuleCall<CInterface>(__func__, hIface, [&](CInterface& iface) {
        iface.GetDeviceInfo(sDeviceID, iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice) {
    // Links the device to the interface, which is itself linked to the system; a call on the
    // device therefore holds the whole chain, and closing any of its owners waits for that call.
    return Frame::OwnerCall<CInterface>(__func__, hIface, phDevice,
                                        [&](CInterface& iface) { iface.OpenDevice(sDeviceID, iOpenFlag, phDevice); });
}

// ---- device module ----

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
    // The port is linked to its device, so a GCReadPort running on the port delays DevClose until
    // it has returned.
    return Frame::OwnerCall<CDevice>(__func__, hDevice, phRemoteDevice,
                                     [&](CDevice& device) { device.GetPort(phRemoteDevice); });
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
    return Frame::ModuleCall<CDevice>(__func__, hDevice,
                                      [&](CDevice& device) { device.GetNumDataStreams(piNumDataStreams); });
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
    return Frame::ModuleCall<CDevice>(__func__, hDevice,
                                      [&](CDevice& device) { device.GetDataStreamID(iIndex, sDataStreamID, piSize); });
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Frame::ModuleCall<CDevice>(__func__, hDevice,
                                      [&](CDevice& device) { device.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API DevClose(DEV_HANDLE hDevice) {
    // The hook stands where the other closes delete the module, because producers differ in how a
    // device ends. It runs under the same guarantee: the other calls on the device have returned.
    return Frame::CloseCall<CDevice>(__func__, hDevice, ProducerHooks::CloseDevice);
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
    const char* const name = __func__;
    // As in IFGetParentTL, no link is made for a parent's handle.
    return Frame::ModuleCall<CDevice>(name, hDevice, [&](CDevice& device) {
        if (phIface == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invilid Parameter");
        *phIface = device.GetParentIF()->ToHandle();
    });
}

// ---- data stream and buffers ----

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
    return Frame::OwnerCall<CDevice>(__func__, hDevice, phDataStream,
                                     [&](CDevice& device) { device.OpenDataStream(sDataStreamID, phDataStream); });
}

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    // The link from buffer to stream matters beyond closing: BufferCall looks for the stream among
    // the owners of the pinned buffer, and only then passes the buffer object to its body.
    return Frame::OwnerCall<CDataStream>(__func__, hDataStream, phBuffer, [&](CDataStream& stream) {
        stream.AnnounceBuffer(pBuffer, iSize, pPrivate, phBuffer);
    });
}

// Takes no memory from the caller, unlike DSAnnounceBuffer; the new buffer is linked to the stream
// in the same way.
GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iBufferSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    return Frame::OwnerCall<CDataStream>(__func__, hDataStream, phBuffer, [&](CDataStream& stream) {
        stream.AllocAndAnnounceBuffer(iBufferSize, pPrivate, phBuffer);
    });
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
    return Frame::ModuleCall<CDataStream>(__func__, hDataStream,
                                          [&](CDataStream& stream) { stream.FlushQueue(iOperation); });
}

// A successful start may leave a hint as the thread's last error, as a write may (GigE: a packet
// size larger than the host adapter's MTU): each start begins without one.
GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    CTLIError::GetInstance().Clear();
    return Frame::ModuleCall<CDataStream>(__func__, hDataStream, [&](CDataStream& stream) {
        stream.StartAcquisition(iStartFlags, iNumToAcquire);
    });
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
    return Frame::ModuleCall<CDataStream>(__func__, hDataStream,
                                          [&](CDataStream& stream) { stream.StopAcquisition(iStopFlags); });
}

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize) {
    return Frame::ModuleCall<CDataStream>(__func__, hDataStream, [&](CDataStream& stream) {
        stream.GetInfo(iInfoCmd, piType, pBuffer, piSize);
    });
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
    // Needs no link of its own, because the buffer was linked to the stream when it was announced.
    return Frame::ModuleCall<CDataStream>(__func__, hDataStream,
                                          [&](CDataStream& stream) { stream.GetBufferID(iIndex, phBuffer); });
}

GC_API DSClose(DS_HANDLE hDataStream) {
    // The same rule as in IFClose: the stream is gone after this, and calls on its buffers have
    // returned before it.
    return Frame::CloseCall<CDataStream>(__func__, hDataStream, [](CDataStream& stream) { delete &stream; });
}

GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
    const char* const name = __func__;
    return Frame::ModuleCall<CDataStream>(name, hDataStream, [&](CDataStream& stream) {
        if (phDevice == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invilid Parameter");
        *phDevice = stream.GetParentDevice()->ToHandle();
    });
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate) {
    // Waits for calls such as DSGetBufferInfo that still hold this buffer, but not for calls on
    // the stream's other buffers. If two threads revoke the same buffer, the one that comes second
    // gets an invalid handle error.
    return Frame::RevokeCall<CDataStream, CBufferInfo>(__func__, hDataStream, hBuffer, [&](CDataStream& stream) {
        stream.RevokeBuffer(hBuffer, ppBuffer, ppPrivate);
    });
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
    // The buffer object is not needed, since QueueBuffer takes the handle, but holding it keeps a
    // revoke on another thread from removing the buffer meanwhile.
    return Frame::BufferCall<CDataStream, CBufferInfo>(
        __func__, hDataStream, hBuffer, [&](CDataStream& stream, CBufferInfo*) { stream.QueueBuffer(hBuffer); });
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    return Frame::BufferCall<CDataStream, CBufferInfo>(
        __func__, hDataStream, hBuffer, [&](CDataStream& stream, CBufferInfo* announced) {
            GetBufferInfo(stream, announced, hBuffer, iInfoCmd, piType, pBuffer, piSize);
        });
}

GC_API DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts) {
    const char* const name = __func__;
    // The answer is a constant, yet it goes through BufferCall so that handles which name no
    // stream or no buffer are still refused.
    return Frame::BufferCall<CDataStream, CBufferInfo>(name, hDataStream, hBuffer, [&](CDataStream&, CBufferInfo*) {
        if (piNumParts == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid Parameter");
        *piNumParts = 1;
    });
}

GC_API DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                           BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = __func__;
    return Frame::BufferCall<CDataStream, CBufferInfo>(
        name, hDataStream, hBuffer, [&](CDataStream& stream, CBufferInfo* announced) {
            // The only valid index is 0, matching the single part DSGetNumBufferParts reports. It
            // is tested first, so a wrong index wins over an unsupported command.
            if (iPartIndex != 0) Frame::Fail(name, __LINE__, GC_ERR_INVALID_INDEX, "Invalid part index");
            // Answered here as a constant, because no buffer command gives it; the mapping below
            // would refuse it.
            if (iInfoCmd == BUFFER_PART_INFO_DATA_TYPE)
                return InfoReply::SizeT(pBuffer, piSize, piType, PART_DATATYPE_2D_IMAGE);
            const BUFFER_INFO_CMD command = BufferCommandOfPart(iInfoCmd);
            // BUFFER_INFO_CUSTOM_ID serves only as the mark for no match and is not passed on.
            // BUFFER_PART_INFO_WIDTH, for example, becomes BUFFER_INFO_WIDTH and reaches
            // GetBufferInfo just as a DSGetBufferInfo call would.
            if (command == BUFFER_INFO_CUSTOM_ID)
                Frame::Fail(name, __LINE__, GC_ERR_NOT_IMPLEMENTED, "Unsupported buffer part information");
            GetBufferInfo(stream, announced, hBuffer, command, piType, pBuffer, piSize);
        });
}

GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                            size_t* piNumChunks) {
    return Frame::BufferCall<CDataStream, CBufferInfo>(
        __func__, hDataStream, hBuffer,
        [&](CDataStream& stream, CBufferInfo*) { stream.GetBufferChunkData(hBuffer, pChunkData, piNumChunks); });
}
