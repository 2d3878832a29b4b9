// Where the GigE Vision producer's exports differ: how its failures read, its descriptions, its
// system module over the adapters, and information commands 0 to 7.
#include <memory>

#include "Descriptions.h"
#include "Errors/ErrorPolicy.h"
#include "Exports/ProducerHooks.h"
#include "GVTLInfo.h"
#include "GigESystem.h"
#include "ProducerModules.h"

namespace GenICam {
namespace Client {

namespace {

const char* GigECategory(int32_t) { return "TLError"; }

// Every failure reads "{code}{function:line[n]}{TLError:message}", a too-small reply buffer is
// an invalid parameter, and a call before GCInitLib is recorded like any other failure.
const bool kGigEProducer = [] {
    SetErrorPolicy({GigECategory, "[0]TLError{No error occurred}", GC_ERR_INVALID_PARAMETER, true,
                    "User's Buffer is too small.", "Unexpect Error"});
    UseGigEDescriptions();
    return true;
}();

}  // namespace

namespace ProducerHooks {

// The firewall step waits for the first adapter in use (Interface.cpp).
void StartLibrary() {}

CTL* NewSystem() { return new CTL(std::make_unique<CGigESystem>()); }

const uint32_t kLastLibraryInfo = TL_INFO_DISPLAYNAME;

void GetLibraryInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    ReplyTLIdentityInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CloseDevice(CDevice& device) { delete &device; }

void WriteUpgradeFile(CDevicePort& port, uint64_t address, const void* pBuffer, size_t* piSize,
                      uint64_t eraseBlockLength, uint64_t headLength, int32_t whole, int32_t alternate) {
    port.WriteUpgradeFile(address, pBuffer, piSize, eraseBlockLength, headLength, whole, alternate);
}

}  // namespace ProducerHooks
}  // namespace Client
}  // namespace GenICam
