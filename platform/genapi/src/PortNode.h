#pragma once
#include "NodeBase.h"

#include <GenApi/IPort.h>

namespace GenApi {

// <Port>: the node through which register nodes reach the client's port.
class CPortNode : public CNodeBase, public IPort {
public:
    using CNodeBase::CNodeBase;
    const char* _KindName() const override { return "Port"; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }

    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

    void _Read(void* buffer, int64_t address, int64_t length) { __Client().Read(buffer, address, length); }
    void _Write(const void* buffer, int64_t address, int64_t length) { __Client().Write(buffer, address, length); }
    void SetClientPort(IPort* port);
    // Binds delivered data (null unbinds) and reports the change to every
    // feature read through this port.
    void _Bind(IPort* port);
    // From <ChunkID>, or the value of the node <pChunkID> names.
    bool _GetChunkId(uint64_t& id);

protected:
    EAccessMode _DoGetBaseAccess() const override;
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;

private:
    IPort& __Client() const;

    IPort* m_client = nullptr;
    std::string_view m_chunkId;
    CNodeLink m_pChunkId;
};

} // namespace GenApi
