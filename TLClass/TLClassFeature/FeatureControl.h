// Feature access over one node map; GenApi's refusals come back as the client library's errors.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <GenApi/GenApi.h>

#include "TLClassFeature/IFeatureControl.h"

// The lock of a feature control's callbacks, recursive. Callers that may start or remove a
// callback go before the camera's next event, so they wait at most for the handler that runs.
class CFeatureCallbackLock {
public:
    void lock();
    void unlock() { m_Mutex.unlock(); }
    // For the event thread, before each event.
    void LockForEvent();

private:
    std::recursive_mutex m_Mutex;
    std::atomic<int> m_Callers{0};
};

class CFeatureControl : public IFeatureControl {
public:
    typedef ::IFeatureCallbackHandle IFeatureCallbackHandle;

    // One registration: the GenApi handle, the owned callback clone and the feature's name.
    class CFeatureCallbackHandle : public IFeatureCallbackHandle {
    public:
        CFeatureCallbackHandle(std::unique_ptr<IFeatureCallback> callback, const std::string& featureName,
                               CFeatureCallbackLock& running)
            : m_Callback(std::move(callback)), m_FeatureName(featureName), m_Running(running) {}
        void Attach(GenApi::CallbackHandleType genApiHandle) { m_GenApiHandle = genApiHandle; }
        GenApi::CallbackHandleType GetGenApiHandle() const { return m_GenApiHandle; }
        const std::string& GetFeatureName() const { return m_FeatureName; }
        // Called by GenApi after the node map's lock is released, under the callback lock.
        void Run(GenApi::INode* node);

    private:
        GenApi::CallbackHandleType m_GenApiHandle = 0;
        std::unique_ptr<IFeatureCallback> m_Callback;
        std::string m_FeatureName;
        CFeatureCallbackLock& m_Running;
    };

    // The node map stays owned by the module's analyzer; without one every feature is absent.
    explicit CFeatureControl(GenApi::CNodeMapRef* nodeMap) : m_NodeMap(nodeMap) {}
    ~CFeatureControl() override;
    CFeatureControl(const CFeatureControl&) = delete;
    CFeatureControl& operator=(const CFeatureControl&) = delete;

    std::string GetFeatureDisplayName(const std::string& name) override;
    bool HasFeature(const std::string& name) override;
    bool IsImplemented(const std::string& name) override;
    bool IsReadable(const std::string& name) override;
    bool IsWritable(const std::string& name) override;
    INT_RANGE DoGetIntRange(const std::string& name) override;
    int64_t DoGetInt(const std::string& name) override;
    void DoSetInt(const std::string& name, int64_t value) override;
    FLOAT_RANGE DoGetFloatRange(const std::string& name) override;
    double DoGetFloat(const std::string& name) override;
    void DoSetFloat(const std::string& name, double value) override;
    uint32_t DoGetEnumEntryNums(const std::string& name) override;
    void DoGetEnumDescription(const std::string& name, std::vector<ENUM_DESCRIPTION>& entries) override;
    int64_t DoGetEnum(const std::string& name) override;
    void DoSetEnum(const std::string& name, int64_t value) override;
    int64_t DoGetEnumEntryValue(const std::string& name, const std::string& entryName) override;
    bool DoGetBool(const std::string& name) override;
    void DoSetBool(const std::string& name, bool value) override;
    int64_t DoGetMaxStringLength(const std::string& name) override;
    std::string DoGetString(const std::string& name) override;
    void DoSetString(const std::string& name, const std::string& value) override;
    int64_t DoGetBufferLength(const std::string& name) override;
    void DoGetBuffer(const std::string& name, int64_t size, uint8_t* buffer) override;
    void DoSetBuffer(const std::string& name, int64_t size, const uint8_t* buffer) override;
    void DoSendCommand(const std::string& name) override;
    IFeatureCallbackHandle* RegisterFeatureCallback(const std::string& name, IFeatureCallback* callback) override;
    void UnregisterFeatureCallback(IFeatureCallbackHandle* handle) override;
    void UnregisterAllFeatureCallbacks() override;

    bool HasFeatureCallbackHandle(std::string name, IFeatureCallbackHandle* handle);
    // Held while a callback runs and by whatever may start one (writes, commands, the camera's
    // event delivery) or remove one: feature callbacks run outside the node map's lock, so reads
    // on other threads never wait for them, and no callback is removed while it runs.
    CFeatureCallbackLock& GetCallbackLock() { return m_Running; }

private:
    // Null when the name is absent or the module has no node map.
    GenApi::INode* __FindNode(const std::string& name) const;
    GenApi::INode* __GetGenAPINode(const std::string& name) const;
    template <typename TNode>
    TNode* __GetNodeHandle(const std::string& name) const;
    std::vector<GenApi::IEnumEntry*> __GetAvailableEntries(GenApi::IEnumeration* enumeration) const;
    std::vector<CFeatureCallbackHandle*>::iterator __FindHandle(IFeatureCallbackHandle* handle);
    static void __Deregister(CFeatureCallbackHandle* handle);

    GenApi::CNodeMapRef* m_NodeMap;
    std::vector<CFeatureCallbackHandle*> m_Handles;
    CFeatureCallbackLock m_Running;
};
