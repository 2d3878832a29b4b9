/*
 * Reads a module's ID in two calls, one without a buffer for the size and one that fills a string
 * of that size; each derived class supplies just its own producer call.
 */
#include "TLClassInfo/ModuleID.h"

#include "TLClassLoadTL/GenTLLib.h"

std::string CModuleID::GetID() {
    size_t size = 0;
    if (_DoGetID(nullptr, &size) != GC_ERR_SUCCESS || size == 0) {
        return std::string();
    }
    return __ReadID(size);
}

std::string CModuleID::__ReadID(size_t size) {
    std::string text(size, '\0');
    if (_DoGetID(&text[0], &size) != GC_ERR_SUCCESS) {
        return std::string();
    }
    // A size of 5 for "cam0" counts the terminator, which is cut off here.
    return text.substr(0, text.find('\0'));
}

GC_ERROR CInterfaceID::_DoGetID(char* buffer, size_t* size) {
    return m_Lib.TLGetInterfaceID(m_TL, m_Index, buffer, size);
}

GC_ERROR CDeviceID::_DoGetID(char* buffer, size_t* size) {
    return m_Lib.IFGetDeviceID(m_Interface, m_Index, buffer, size);
}

GC_ERROR CDataStreamID::_DoGetID(char* buffer, size_t* size) {
    return m_Lib.DevGetDataStreamID(m_Device, m_Index, buffer, size);
}
