// The filter driver as the data stream sees it: one device handle and one stream channel per
// stream, buffers handed over and taken back filled, records and statistics read back.
#pragma once

#include <cstdint>

#include "gvfilter/GvFilter.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

class CTL;
class CInterface;
class CDevice;
class CDataStream;

using DRIVER_BUFFER_INFO = ZvGvFilter::BUFFER_INFO_RECORD;
using STREAM_STATISTIC_INFO = ZvGvFilter::STATISTIC_RECORD;

enum DRIVER_KIND : uint32_t { DRIVER_SOCKET = 1, DRIVER_FILTER = 2, DRIVER_PERFORMANCE = 3 };

class IDriver {
public:
    virtual ~IDriver() = default;
    virtual int DrvOpenSC() = 0;
    virtual int DrvCloseSC() = 0;
    virtual int DrvStartAcquisition() = 0;
    virtual int DrvStopAcquisition() = 0;
    virtual int DrvAnnounceBuffer(uint64_t* bufferHandle) = 0;
    virtual int DrvRevokeBuffer(uint64_t bufferHandle) = 0;
    // 0 when done at once, ERROR_IO_PENDING (the normal case) while the driver holds the buffer.
    virtual DWORD DrvAttachBuffer(uint64_t bufferHandle, void* buffer, uint64_t size, OVERLAPPED* overlapped) = 0;
    virtual int DrvDetachAllBuffer() = 0;
    virtual bool DrvWaitAttachBuffer(uint64_t bufferHandle, void* buffer, OVERLAPPED* overlapped, uint32_t timeoutMs) = 0;
    virtual int DrvGetBufferInfo(uint64_t bufferHandle, DRIVER_BUFFER_INFO* info) = 0;
    virtual int DrvSetSCParam(uint32_t paramId, const void* value, uint32_t length) = 0;
    virtual int DrvGetSCStatisticInfo(STREAM_STATISTIC_INFO* info) = 0;
};

// Whether the attach request of the record has finished, waiting at most the time given.
bool WaitAttachFinished(OVERLAPPED* overlapped, uint32_t timeoutMs);

class CWinDriver : public IDriver {
public:
    CWinDriver(CTL* system, CInterface* parent, CDevice* device, CDataStream* stream);
    ~CWinDriver() override;
    CWinDriver(const CWinDriver&) = delete;
    CWinDriver& operator=(const CWinDriver&) = delete;

    int DrvOpenSC() override;
    int DrvCloseSC() override;
    int DrvStartAcquisition() override;
    int DrvStopAcquisition() override;
    int DrvAnnounceBuffer(uint64_t* bufferHandle) override;
    int DrvRevokeBuffer(uint64_t bufferHandle) override;
    DWORD DrvAttachBuffer(uint64_t bufferHandle, void* buffer, uint64_t size, OVERLAPPED* overlapped) override;
    int DrvDetachAllBuffer() override;
    bool DrvWaitAttachBuffer(uint64_t bufferHandle, void* buffer, OVERLAPPED* overlapped, uint32_t timeoutMs) override;
    int DrvGetBufferInfo(uint64_t bufferHandle, DRIVER_BUFFER_INFO* info) override;
    int DrvSetSCParam(uint32_t paramId, const void* value, uint32_t length) override;
    int DrvGetSCStatisticInfo(STREAM_STATISTIC_INFO* info) override;

    const ZvGvFilter::OPEN_SC_RECORD& OpenRecord() const { return m_openRecord; }

protected:
    virtual HANDLE __OpenDriver(bool overlapped);
    virtual void __CloseDriver(HANDLE handle);

private:
    // One buffered request; a failure throws -1001 with the request's text.
    void __Control(const char* function, DWORD code, const char* name, const void* in, DWORD inSize, void* out,
                   DWORD outSize);

    CTL* m_system;
    ZvGvFilter::OPEN_SC_RECORD m_openRecord{};
    uint64_t m_channel = 0;
    HANDLE m_driver = INVALID_HANDLE_VALUE;
};

class IDriverInfo {
public:
    virtual ~IDriverInfo() = default;
    virtual bool IsSocketDriverAvailable() = 0;
    virtual bool IsFilterDriverAvailable() = 0;
    virtual bool IsPerformanceDriverAvailable() = 0;
    virtual int32_t GetCurrentDriver() = 0;
    virtual void SetCurrentDriver(int32_t kind) = 0;
};

class CWinDriverInfo : public IDriverInfo {
public:
    CWinDriverInfo();
    bool IsSocketDriverAvailable() override { return m_socket; }
    bool IsFilterDriverAvailable() override { return m_filter; }
    bool IsPerformanceDriverAvailable() override { return m_performance; }
    int32_t GetCurrentDriver() override { return m_current; }
    void SetCurrentDriver(int32_t kind) override;

private:
    int32_t m_current = 0;
    bool m_socket = false;
    bool m_filter = true;
    bool m_performance = false;
};

// The driver objects' pairs of the instance factory.
class CDriverFactory {
public:
    static IDriverInfo* CreateDriverInfo();
    static void DestroyDriverInfo(IDriverInfo* info);
    // Kind 2 gives the filter driver; 1 and 3 give null; any other kind throws -1003.
    static IDriver* CreateDriverIntstance(uint32_t kind, CTL* system, CInterface* parent, CDevice* device,
                                          CDataStream* stream);
    static void DestroyDriver(IDriver* driver);
};

}  // namespace Client
}  // namespace GenICam
