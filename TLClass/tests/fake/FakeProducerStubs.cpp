// Every GenTL function exists in the fake producer; these weak ones answer what the test
// scripted, else GC_ERR_NOT_IMPLEMENTED. FakeProducer.cpp replaces the ones it serves.
#include "FakeProducerState.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define FAKE_STUB(name, args) \
    __attribute__((weak)) GC_API name args { return FakeTL::Stub(#name); }
ZV_GENTL_FUNCTIONS(FAKE_STUB)
}
