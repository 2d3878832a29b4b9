#pragma once
#include <GenApi/INodeMap.h>

namespace GenApi {

// Owns one node map built from a register description.
class CNodeMapRef {
public:
    explicit CNodeMapRef(const gcstring& deviceName = "Device");
    virtual ~CNodeMapRef();
    CNodeMapRef(const CNodeMapRef&) = delete;
    CNodeMapRef& operator=(const CNodeMapRef&) = delete;

    // Build a new map from the text or file; a failure leaves the reference empty.
    void _LoadXMLFromString(const gcstring& xml);
    void _LoadXMLFromFile(const gcstring& path);
    void _Destroy();
    INode* _GetNode(const gcstring& name) const;
    bool _Connect(IPort* port, const gcstring& portName) const;
    bool _Connect(IPort* port) const;
    void _Poll(int64_t elapsedTimeMs);
    void _InvalidateNodes() const;
    gcstring _GetDeviceName() const;
    bool _IsLoaded() const { return _Ptr != nullptr; }
    // Throws AccessException while no map is loaded.
    operator INodeMap*() const;

    INodeMap* _Ptr = nullptr;

private:
    INodeMap* __Checked() const;
    gcstring m_deviceName;
};

} // namespace GenApi
