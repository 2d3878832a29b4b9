/*
 * Owns the node map of one device. Loading replaces the map, a file going through the string
 * loader, and the access calls reach it through one check that throws while no map is held. A load
 * must therefore come before any of them; _GetDeviceName() alone works without a map.
 */
#include <GenApi/CNodeMapRef.h>

#include "NodeMapBuilder.h"

#include <fstream>

namespace GenApi {

CNodeMapRef::CNodeMapRef(const gcstring& deviceName) : m_deviceName(deviceName) {}

CNodeMapRef::~CNodeMapRef() { _Destroy(); }

void CNodeMapRef::_Destroy()
{
    // The pointer is reset after the delete, so that a second call, such as the destructor's,
    // deletes null and does nothing.
    delete _Ptr;
    _Ptr = nullptr;
}

void CNodeMapRef::_LoadXMLFromString(const gcstring& xml)
{
    // The old map goes first, so a load that throws leaves the reference empty rather than on the
    // old description.
    _Destroy();
    try {
        _Ptr = CNodeMapBuilder::Build(xml.str(), m_deviceName.str()).release();
    } catch (const std::bad_alloc&) {
        throw GenICam::BadAllocException("out of memory while loading the description");
    }
}

void CNodeMapRef::_LoadXMLFromFile(const gcstring& path)
{
    _Destroy();
    // Opened at its end, so that tellg() gives the size, which is checked before that much memory
    // is allocated.
    std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
    if (!file)
        throw GenICam::RuntimeException("cannot open the description file '" + path.str() + "'");
    std::streamoff size = file.tellg();
    if (size < 0)
        throw GenICam::RuntimeException("cannot read the description file '" + path.str() + "'");
    CNodeMapBuilder::CheckSize(static_cast<size_t>(size));
    std::string text(static_cast<size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(text.data(), size))
        throw GenICam::RuntimeException("cannot read the description file '" + path.str() + "'");
    _LoadXMLFromString(std::move(text));
}

INodeMap* CNodeMapRef::__Checked() const
{
    if (!_Ptr)
        throw GenICam::AccessException("the node map reference of device '" + m_deviceName.str() + "' holds no node map");
    return _Ptr;
}

INode* CNodeMapRef::_GetNode(const gcstring& name) const { return __Checked()->GetNode(name); }
bool CNodeMapRef::_Connect(IPort* port, const gcstring& portName) const { return __Checked()->Connect(port, portName); }
bool CNodeMapRef::_Connect(IPort* port) const { return __Checked()->Connect(port); }
void CNodeMapRef::_Poll(int64_t elapsedTimeMs) { __Checked()->Poll(elapsedTimeMs); }
void CNodeMapRef::_InvalidateNodes() const { __Checked()->InvalidateNodes(); }
gcstring CNodeMapRef::_GetDeviceName() const { return m_deviceName; }
CNodeMapRef::operator INodeMap*() const { return __Checked(); }

} // namespace GenApi
