/*
 * Replaces or extends the list of children under one lock, and drops or invalidates the module's
 * own node map.
 */
#include "TLClassMain/GcObject.h"

void CGcObject::_SetGcObjectList(const std::vector<CGcObjectPointer>& children) {
    CCriticalSectionGuard guard(m_ObjectLock);
    m_Children = children;
}

void CGcObject::_AppendGcObject(const CGcObjectPointer& child) {
    CCriticalSectionGuard guard(m_ObjectLock);
    m_Children.push_back(child);
}

void CGcObject::_ResetModule() {
    // Works on the node map, so it must go before the map does.
    m_FeatureControl.reset();
    m_ModuleXML.Reset();
}

void CGcObject::_InvalidateModuleNodes() const {
    if (GenApi::CNodeMapRef* nodeMap = m_ModuleXML.GetNodeMap()) {
        nodeMap->_InvalidateNodes();
    }
}
