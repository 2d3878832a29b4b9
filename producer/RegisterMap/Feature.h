// Byte-addressed port access over a module's 32-bit register map: widens partial words,
// splits requests into register lists or memory runs and reports the bytes really moved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FeaturePort.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class CFeature {
public:
    explicit CFeature(IFeaturePort* pFeaturePort);
    virtual ~CFeature();

    void ReadData(uint64_t ui64Addr, void* pBuffer, size_t* piSize);
    void WriteData(uint64_t ui64Addr, const void* pBuffer, size_t* piSize);
    void ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
    void WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
    // Every entry addresses one register; the whole request is one register list.
    void ReadRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
    void WriteRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);

private:
    static void __CheckParameters(uint64_t ui64Addr, const void* pBuffer, size_t* piSize);
    static void __CheckStack(const PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
    void __ReadRegisters(uint64_t ui64Addr, uint32_t* pWords, size_t count, size_t* pDone);
    void __WriteWord(uint64_t ui64Addr, const void* pBuffer, size_t* piSize);
    void __WriteUnalignedRun(uint64_t ui64Addr, const void* pBuffer, size_t* piSize);

    IFeaturePort* m_pFeaturePort;
};

}  // namespace Client
}  // namespace GenICam
