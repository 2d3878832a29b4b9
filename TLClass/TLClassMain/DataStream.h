// The client's data stream: opens the producer's stream with its node map, allocates and
// announces its own buffers, and starts and stops acquisition with an undo guard per step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <GenApi/GenApi.h>

#include "TLClassEvent/NewBufferEvent.h"
#include "TLClassInfo/InformationRecords.h"
#include "TLClassMain/Buffer.h"
#include "TLClassMain/IDataStream.h"

class CDataStream : public IDataStream {
public:
    CDataStream(const CGenTLLib* lib, const std::shared_ptr<IDevice>& device, DEV_HANDLE deviceHandle,
                const std::string& streamID);
    // Neither stops nor closes: owners close first.
    ~CDataStream() override;

    void DoOpenDataStream() override;
    void DoCloseDataStream() override;
    bool IsOpen() const override { return m_Open; }
    bool IsAcquiring() const override { return m_Acquiring; }
    void RegisterNewBufferCallback(const INewBufferCallback& callback) override;
    void UnregisterNewBufferCallback() override;
    bool IsNewBufferCallbackRegistered() const override;
    void DoFlushAllToInput() override;
    BUFFER_MODULE_INFO GetImage(uint32_t timeoutMs, void* destination, size_t capacity = 0) override;
    void AbortImageWaits() override { m_NewBufferEvent.AbortImageWaits(); }
    void DoStartDataStreamAcqusition(const TLClass::IBufferInitInfo& initInfo) override;
    void DoStopDataStreamAcquisition() override;
    std::shared_ptr<IDevice> GetParentDevice() const override { return m_Parent.lock(); }
    uint32_t GetNewBufferThreadId() const override { return m_NewBufferEvent.GetThreadID(); }
    std::string GetStreamID() const override { return m_StreamID; }

    // 8 MiB of buffers, 10 to 450 of them, or the stream's minimum when that is more.
    static size_t GetBufferNumber(size_t payloadSize, const DATASTREAM_MODULE_INFO& info);
    // The payload size rounded up to the stream's alignment, when it reports one.
    static size_t GetBufferSize(size_t payloadSize, const DATASTREAM_MODULE_INFO& info);
    size_t GetBufferCount() const { return m_Buffers.size(); }
    const CBuffer& GetBuffer(size_t index) const { return *m_Buffers.at(index); }

    // DevOpenDataStream, closed again with DSClose unless released.
    class CDevOpenDataStreamAgency {
    public:
        CDevOpenDataStreamAgency(const CGenTLLib& lib, DEV_HANDLE device, const std::string& id);
        ~CDevOpenDataStreamAgency();
        CDevOpenDataStreamAgency(const CDevOpenDataStreamAgency&) = delete;
        CDevOpenDataStreamAgency& operator=(const CDevOpenDataStreamAgency&) = delete;
        DS_HANDLE GetHandle() const { return m_Handle; }
        DS_HANDLE Release();

    private:
        const CGenTLLib& m_Lib;
        DS_HANDLE m_Handle = nullptr;
    };

    // "TLParamsLocked" to 1 while acquiring, back to 0 unless released; absent means nothing to do.
    class CStreamTLParamsLockedAgency {
    public:
        explicit CStreamTLParamsLockedAgency(IFeatureControl* control);
        ~CStreamTLParamsLockedAgency();
        CStreamTLParamsLockedAgency(const CStreamTLParamsLockedAgency&) = delete;
        CStreamTLParamsLockedAgency& operator=(const CStreamTLParamsLockedAgency&) = delete;
        void Release() { m_Armed = false; }
        // A failure is logged under the given method.
        static void Unlock(IFeatureControl* control, const char* method);

    private:
        bool m_Armed = true;
        IFeatureControl* m_Control;
    };

    // Every announced buffer to the input pool; discarded again unless released.
    class CDSFlushQueueAgency {
    public:
        CDSFlushQueueAgency(const CGenTLLib& lib, DS_HANDLE stream);
        ~CDSFlushQueueAgency();
        CDSFlushQueueAgency(const CDSFlushQueueAgency&) = delete;
        CDSFlushQueueAgency& operator=(const CDSFlushQueueAgency&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        const CGenTLLib& m_Lib;
        DS_HANDLE m_Stream;
    };

    // An endless acquisition; stopped again unless released.
    class CDSStartAcquisitionAgency {
    public:
        CDSStartAcquisitionAgency(const CGenTLLib& lib, DS_HANDLE stream);
        ~CDSStartAcquisitionAgency();
        CDSStartAcquisitionAgency(const CDSStartAcquisitionAgency&) = delete;
        CDSStartAcquisitionAgency& operator=(const CDSStartAcquisitionAgency&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        const CGenTLLib& m_Lib;
        DS_HANDLE m_Stream;
    };

private:
    void __StartUnderLock(const TLClass::IBufferInitInfo& initInfo);
    void __StopDataStreamAcquisition();
    void __FlushAllToInput();
    void __AllocateBuffers(size_t payloadSize);
    void __AnnounceBuffers();
    void __RevokeBuffers();
    void __FreeBuffers();
    void __DetachChunkBuffer();
    void __DetachChunkNodeMap();

    std::weak_ptr<IDevice> m_Parent;
    DEV_HANDLE m_DeviceHandle;
    DS_HANDLE m_StreamHandle = nullptr;
    std::string m_StreamID;
    std::atomic<bool> m_Open{false};
    std::vector<std::unique_ptr<CBuffer>> m_Buffers;
    CNewBufferEvent m_NewBufferEvent;
    std::unique_ptr<GenApi::CChunkAdapterGeneric> m_ChunkAdapter;
    std::atomic<bool> m_Acquiring{false};
    CCriticalSection m_StreamLock;
};
