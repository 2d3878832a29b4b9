/*
 * Describes a node apart from its value: naming, visibility, caching, links to other nodes and
 * change callbacks. IBase is inherited virtually, so an object that is both INode and IValue has a
 * single IBase and one GetAccessMode.
 */
#pragma once
#include <GenApi/IBase.h>

namespace GenApi {

// Declared rather than included, since INodeMap.h itself includes this header.
class INodeMap;
class CNodeCallback;

class INode : virtual public IBase {
public:
    virtual gcstring GetName(bool fullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    // Without a link type this follows ctReadingChildren; other relations must be asked for
    // explicitly.
    virtual void GetChildren(NodeList_t& children, ELinkType linkType = ctReadingChildren) const = 0;
    // The node owns the callback from here on; the handle removes it again.
    virtual CallbackHandleType RegisterCallback(CNodeCallback* callback) = 0;
    // Takes the handle RegisterCallback returned, not the callback pointer.
    virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    virtual bool IsStreamable() const = 0;
    virtual bool IsFeature() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    virtual gcstring GetEventID() const = 0;
    virtual void ImposeAccessMode(EAccessMode mode) = 0;
    virtual void ImposeVisibility(EVisibility visibility) = 0;
};

} // namespace GenApi
