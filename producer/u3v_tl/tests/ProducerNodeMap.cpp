#include "ProducerNodeMap.h"

#include <GenICam/GCException.h>
#include <gtest/gtest.h>

void CProducerPort::Read(void* buffer, int64_t address, int64_t length) {
    size_t size = static_cast<size_t>(length);
    if (m_api.GCReadPort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
        throw GenICam::AccessException("port read failed");
}

void CProducerPort::Write(const void* buffer, int64_t address, int64_t length) {
    size_t size = static_cast<size_t>(length);
    if (m_api.GCWritePort(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
        throw GenICam::AccessException("port write failed");
}

std::string DescriptionFromURL(const PRODUCER_API& api, PORT_HANDLE port) {
    char url[512];
    size_t size = sizeof(url);
    EXPECT_EQ(api.GCGetPortURL(port, url, &size), GC_ERR_SUCCESS);
    const std::string text(url);
    const size_t lengthAt = text.rfind(';');
    const size_t addressAt = text.rfind(';', lengthAt - 1);
    const uint64_t address = std::stoull(text.substr(addressAt + 1, lengthAt - addressAt - 1), nullptr, 16);
    size_t length = std::stoull(text.substr(lengthAt + 1), nullptr, 16);
    std::string xml(length, '\0');
    EXPECT_EQ(api.GCReadPort(port, address, &xml[0], &length), GC_ERR_SUCCESS);
    return xml;
}
