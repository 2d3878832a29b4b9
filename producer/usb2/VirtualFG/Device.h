// The adapter device: one camera opened in the base library, and its stream.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "VirtualFG.h"

namespace VirtualFG {

class CInterface;

class CDevice : public IDevice {
public:
    // Opens the camera by its enumeration name and learns the size of its description; a
    // refused open or size query is thrown as the library's vendor error, the camera closed.
    CDevice(const std::string& deviceID, CInterface* parent, uint32_t access, const char* baseName);

    int32_t GetNumStreams(int32_t* count) override;
    int32_t OpenStream(uint32_t index, IStream** stream) override;
    int32_t WriteParam(uint32_t address, const void* data, uint32_t* size) override;
    int32_t ReadParam(uint32_t address, void* data, uint32_t* size) override;
    int32_t Release() override;
    int32_t AddRef() override { return ++m_count; }
    uint32_t GetXMLSize() override { return m_xmlSize; }
    int32_t RegisterFrameCallback(WN_FRAME_CALLBACK callback, void* context) override;
    int32_t UnregisterFrameCallback() override;
    int32_t GetImage(WNFrameRecord* record, uint32_t timeoutMs) override;

    void OnStreamClosed(IStream* stream);
    const std::string& GetID() const { return m_id; }
    CInterface* GetInterface() const { return m_parent; }
    WN_HANDLE GetHandle() const { return m_handle; }

private:
    ~CDevice() override;
    void __Check(int32_t status);
    void __CloseHandle();

    std::atomic<int32_t> m_count{1};
    IStream* m_stream = nullptr;
    std::mutex m_streamLock;
    std::string m_id;
    CInterface* m_parent;
    WN_HANDLE m_handle = nullptr;
    uint32_t m_xmlSize = 0;
};

}  // namespace VirtualFG
