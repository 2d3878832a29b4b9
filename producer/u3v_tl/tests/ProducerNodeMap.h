// A consumer's node map over a producer's port: GenApi register access through the exported port
// functions, and the description its URL names.
#pragma once

#include <GenApi/GenApi.h>

#include <string>

#include "ProducerFixture.h"

class CProducerPort : public GenApi::IPort {
public:
    CProducerPort(const PRODUCER_API& api, PORT_HANDLE port) : m_api(api), m_port(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

private:
    const PRODUCER_API& m_api;
    PORT_HANDLE m_port;
};

// The description the port's URL names, read through the port as a consumer does.
std::string DescriptionFromURL(const PRODUCER_API& api, PORT_HANDLE port);
