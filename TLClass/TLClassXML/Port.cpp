/*
 * Forwards GenApi register reads and writes to the producer and turns a failing GenTL code into an
 * exception; a write that succeeds also records the producer's hint for the calling thread.
 */
#include "TLClassXML/Port.h"

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassXML/PortHint.h"

void CPort::Read(void* buffer, int64_t address, int64_t length) {
    size_t size = static_cast<size_t>(length);
    ZV_THROW_IF_FAILED(m_Lib.GCReadPort(m_Port, static_cast<uint64_t>(address), buffer, &size), m_Lib, "CPort::Read");
}

void CPort::Write(const void* buffer, int64_t address, int64_t length) {
    size_t size = static_cast<size_t>(length);
    ZV_THROW_IF_FAILED(m_Lib.GCWritePort(m_Port, static_cast<uint64_t>(address), buffer, &size), m_Lib, "CPort::Write");
    CPortHint::Record(m_Lib);
}
