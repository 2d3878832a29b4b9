#pragma once
#include <GenApi/INode.h>
#include <GenApi/IPort.h>

namespace GenApi {

class INodeMap {
public:
    virtual ~INodeMap() = default;
    virtual void GetNodes(NodeList_t& nodes) const = 0;
    virtual INode* GetNode(const gcstring& name) const = 0;
    virtual void InvalidateNodes() const = 0;
    virtual bool Connect(IPort* port, const gcstring& portName) const = 0;
    virtual bool Connect(IPort* port) const = 0;
    virtual gcstring GetDeviceName() = 0;
    // Invalidates every node whose polling time has run out and fires its callbacks.
    virtual void Poll(int64_t elapsedTimeMs) = 0;
    virtual uint64_t GetNumNodes() const = 0;
};

} // namespace GenApi
