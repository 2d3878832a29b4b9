/*
 * Gives buffer modules a port on which nearly every operation is refused, with an error naming the
 * concrete buffer class. The exceptions are the URL count, which is zero, and the query whether
 * the port is implemented. The rules passed at construction set the class name and how two missing
 * output pointers are treated.
 */
#include "BufferModule.h"

#include "Buffer/InfoReply.h"
#include "Errors/TLException.h"

namespace GenICam {
namespace Client {

namespace {

const char kNotImplemented[] = "not implemented";

}  // namespace

CBufferModule::CBufferModule(const BUFFER_PORT_RULES& rules) : m_rules(rules) {}

CBufferModule::~CBufferModule() = default;

// The line comes from the caller, because __LINE__ evaluated here would be the same for every
// refusal.
void CBufferModule::__Refuse(const char* method, int line, int32_t code, const std::string& text) const {
    throw CTLException(std::string(m_rules.className) + "::" + method, line, code, text);
}

void CBufferModule::ReadData(uint64_t, void*, size_t*) {
    __Refuse("ReadData", __LINE__, GC_ERR_NOT_IMPLEMENTED, kNotImplemented);
}

void CBufferModule::WriteData(uint64_t, const void*, size_t*) {
    __Refuse("WriteData", __LINE__, GC_ERR_NOT_IMPLEMENTED, kNotImplemented);
}

void CBufferModule::ReadDataStacked(PORT_REGISTER_STACK_ENTRY*, size_t*) {
    __Refuse("ReadDataStacked", __LINE__, GC_ERR_NOT_IMPLEMENTED, kNotImplemented);
}

void CBufferModule::WriteDataStacked(PORT_REGISTER_STACK_ENTRY*, size_t*) {
    __Refuse("WriteDataStacked", __LINE__, GC_ERR_NOT_IMPLEMENTED, kNotImplemented);
}

void CBufferModule::GetURL(char*, size_t*) { __Refuse("GetURL", __LINE__, GC_ERR_NOT_IMPLEMENTED, kNotImplemented); }

void CBufferModule::GetPortURLInfo(uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*, size_t*) {
    __Refuse("GetPortURLInfo", __LINE__, GC_ERR_NOT_IMPLEMENTED, kNotImplemented);
}

// A null count is either refused or silently ignored, depending on refuseMissingURLCount.
void CBufferModule::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs != nullptr) {
        *piNumURLs = 0;
    } else if (m_rules.refuseMissingURLCount) {
        __Refuse("GetNumPortURLs", __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    }
}

void CBufferModule::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Stands before the command check, so with this rule a call that is wrong in both respects
    // fails as a bad parameter, not as not implemented.
    if (piSize == nullptr && m_rules.refuseMissingInfoSize)
        __Refuse("GetPortInfo", __LINE__, GC_ERR_INVALID_PARAMETER, "piSize is Invalid Parameter.");
    if (iInfoCmd != PORT_INFO_ACCESS_NI)
        __Refuse("GetPortInfo", __LINE__, GC_ERR_NOT_IMPLEMENTED, "param not implemented.");
    InfoReply::Bool(pBuffer, piSize, piType, true);
}

// Throws without writing the event handle, so the caller's variable keeps its value.
void CBufferModule::Register(EVENT_TYPE iEventID, EVENT_HANDLE*) {
    __Refuse("Register", __LINE__, GC_ERR_NOT_IMPLEMENTED,
            FormatString("Event ID %ld not implemented", static_cast<int32_t>(iEventID)));
}

void CBufferModule::Unregister(EVENT_TYPE iEventID) {
    __Refuse("Unregister", __LINE__, GC_ERR_NOT_IMPLEMENTED,
            FormatString("Event ID %ld not implemented", static_cast<int32_t>(iEventID)));
}

}  // namespace Client
}  // namespace GenICam
