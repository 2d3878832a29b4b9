// The GenApi port of one producer module: every register access of a node map goes to the producer.
// A camera opened read-only has a read-only port, so that its node map shows no feature writable.
#pragma once

#include <GenApi/GenApi.h>
#include <gentl/GenTL.h>

class CGenTLLib;

class CPort : public GenApi::IPort {
public:
    CPort(PORT_HANDLE port, const CGenTLLib& lib, GenApi::EAccessMode access = GenApi::RW)
        : m_Port(port), m_Lib(lib), m_Access(access) {}

    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;
    GenApi::EAccessMode GetAccessMode() const override { return m_Access; }
    PORT_HANDLE GetPortHandle() const { return m_Port; }

private:
    PORT_HANDLE m_Port;
    const CGenTLLib& m_Lib;
    GenApi::EAccessMode m_Access;
};
