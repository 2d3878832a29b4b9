#include "TLClassMain/Buffer.h"

#include <new>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/ZvException.h"

CBuffer::~CBuffer() { RevokeBuffer(); }

void CBuffer::AllocateBuffer(size_t size) {
    if (size == 0) {
        throw CUnexpectedError("Can not allocate zero bytes memory", __FILE__, __LINE__, "CBuffer::AllocateBuffer");
    }
    if (size == m_Size) {
        return;
    }
    try {
        // Not value-initialised: the producer writes every byte it reports as filled.
        m_Memory.reset(new uint8_t[size]);
        m_Size = size;
    } catch (const std::bad_alloc& error) {
        throw CUnexpectedError(error.what(), __FILE__, __LINE__, "CBuffer::AllocateBuffer");
    }
}

void CBuffer::AnnounceBuffer() {
    if (IsAnnounced()) {
        return;
    }
    if (!m_Memory) {
        throw CUnexpectedError("Can not announce a buffer before allocating it", __FILE__, __LINE__,
                               "CBuffer::AnnounceBuffer");
    }
    BUFFER_HANDLE handle = nullptr;
    ZV_THROW_IF_FAILED(m_Lib.DSAnnounceBuffer(m_Stream, m_Memory.get(), m_Size, this, &handle), m_Lib,
                       "CBuffer::AnnounceBuffer");
    m_Handle = handle;
}

void CBuffer::QueueBuffer() {
    if (!IsAnnounced()) {
        throw CUnexpectedError("Can not queue a buffer before announcing it", __FILE__, __LINE__,
                               "CBuffer::QueueBuffer");
    }
    ZV_THROW_IF_FAILED(m_Lib.DSQueueBuffer(m_Stream, m_Handle), m_Lib, "CBuffer::QueueBuffer");
}

void CBuffer::RevokeBuffer() {
    if (!IsAnnounced()) {
        return;
    }
    ZV_LOG_IF_FAILED(m_Lib.DSRevokeBuffer(m_Stream, m_Handle, nullptr, nullptr), m_Lib, "CBuffer::RevokeBuffer");
    m_Handle = nullptr;
}
