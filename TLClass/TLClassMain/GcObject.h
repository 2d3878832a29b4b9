// Common base of the transport-layer, interface, device and data-stream objects: the producer
// binding, the module's own node map with its feature control, and the list of children.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "TLClassFeature/IFeatureControl.h"
#include "TLClassMain/CriticalSection.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassXML/XMLAnalyzer.h"

class CGenTLLib;

class CUnCopyable {
protected:
    CUnCopyable() = default;
    ~CUnCopyable() = default;

public:
    CUnCopyable(const CUnCopyable&) = delete;
    CUnCopyable& operator=(const CUnCopyable&) = delete;
};

class CGcObject;
typedef std::shared_ptr<CGcObject> CGcObjectPointer;

// Objects live in shared pointers only; a child reaches its own pointer through the base.
class CGcObject : public CUnCopyable, public std::enable_shared_from_this<CGcObject> {
public:
    explicit CGcObject(const CGenTLLib* lib) : m_Lib(lib), m_ModuleXML(lib) {}
    virtual ~CGcObject() = default;

    // Still owned by the object; null while the object is closed.
    IFeatureControl* GetFeatureControl() const { return m_FeatureControl.get(); }
    // The module's own node map; null while the object is closed.
    GenApi::CNodeMapRef* GetModuleNodeMap() const { return m_ModuleXML.GetNodeMap(); }

protected:
    // Under the object lock: every child that is a T, in order; others are logged and left out.
    template <typename T>
    std::vector<std::shared_ptr<T>> _GetGcObjectList() const;
    // Under the object lock: the first child when it is a T, else null.
    template <typename T>
    std::shared_ptr<T> _GetFirstGcObject() const;
    void _SetGcObjectList(const std::vector<CGcObjectPointer>& children);
    void _AppendGcObject(const CGcObjectPointer& child);
    void _ClearGcObjectList() { _SetGcObjectList({}); }
    void _InstallFeatureControl(std::unique_ptr<IFeatureControl> control) { m_FeatureControl = std::move(control); }
    // Drops the feature control, then the description, node map and port.
    void _ResetModule();
    // Whatever the module's node map keeps of its lists (counts, selector ranges and availability,
    // selected values) is the producer's old answer once the producer has refreshed a list.
    void _InvalidateModuleNodes() const;

    const CGenTLLib* m_Lib;
    CXMLAnalyzer m_ModuleXML;

private:
    std::unique_ptr<IFeatureControl> m_FeatureControl;
    mutable CCriticalSection m_ObjectLock;
    std::vector<CGcObjectPointer> m_Children;
};

template <typename T>
std::vector<std::shared_ptr<T>> CGcObject::_GetGcObjectList() const {
    std::vector<std::shared_ptr<T>> list;
    CCriticalSectionGuard guard(m_ObjectLock);
    for (const CGcObjectPointer& child : m_Children) {
        if (std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(child)) {
            list.push_back(typed);
        } else {
            CLogger::GetInstance().Write(
                FormatLogMessage("Invalid CGcObject type", __FILE__, __LINE__, "CGcObject::_GetGcObjectList"));
        }
    }
    return list;
}

template <typename T>
std::shared_ptr<T> CGcObject::_GetFirstGcObject() const {
    CCriticalSectionGuard guard(m_ObjectLock);
    return m_Children.empty() ? nullptr : std::dynamic_pointer_cast<T>(m_Children.front());
}

// Undoes one step of an open unless the open completes.
class CUndoGuard {
public:
    template <typename TUndo>
    explicit CUndoGuard(TUndo undo) : m_Undo(undo) {}
    ~CUndoGuard() {
        if (m_Armed) {
            m_Undo();
        }
    }
    CUndoGuard(const CUndoGuard&) = delete;
    CUndoGuard& operator=(const CUndoGuard&) = delete;
    void Release() { m_Armed = false; }

private:
    std::function<void()> m_Undo;
    bool m_Armed = true;
};
