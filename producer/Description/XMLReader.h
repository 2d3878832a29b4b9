// Reads a module's embedded register description, zero-padded to whole 32-bit registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/OSAPI.h"

namespace GenICam {
namespace Client {

class IXMLReader {
public:
    virtual ~IXMLReader() = default;
    // Each getter loads the description first when it is not loaded yet.
    virtual void ReadXML() = 0;
    virtual size_t GetXMLSize() = 0;
    virtual const char* GetXMLBuffer() = 0;
    virtual size_t GetXMLAlignedSize() = 0;
};

class CWinXMLReader : public IXMLReader {
public:
    explicit CWinXMLReader(uint32_t kind);
    ~CWinXMLReader() override;

    void ReadXML() override;
    size_t GetXMLSize() override;
    const char* GetXMLBuffer() override;
    size_t GetXMLAlignedSize() override;

protected:
    virtual void _ReadXMLResource(uint16_t resourceId, const std::string& type);

private:
    void _ReadXML();

    std::vector<uint32_t> m_buffer;  // whole words, so the module can store it as registers
    size_t m_size = 0;
    size_t m_alignedSize = 0;
    uint32_t m_kind;
    std::unique_ptr<IOSAPI, void (*)(IOSAPI*)> m_osAPI;
};

IXMLReader* CreateXMLReader(uint32_t kind);
void ReleaseXMLReader(IXMLReader* reader);

}  // namespace Client
}  // namespace GenICam
