// Where the USB2 producer's exports differ: how its failures read, its descriptions, its system
// module over the USB2 transport, and information commands 0 to 7.
#include <memory>

#include "Descriptions.h"
#include "Errors/ErrorPolicy.h"
#include "Exports/ProducerHooks.h"
#include "ProducerModules.h"
#include "USB2System.h"

namespace GenICam {
namespace Client {

namespace {

const char* USB2Category(int32_t) { return "TLError"; }

// Every failure reads "{code}{function:line[n]}{TLError:message}", a too-small reply buffer is an
// invalid parameter whose text holds the GB2312 quotation mark, and a call before GCInitLib is
// recorded like any other failure.
const bool kUSB2Producer = [] {
    ERROR_POLICY policy{USB2Category, "[0]TLError{No error occurred}", GC_ERR_INVALID_PARAMETER, true};
    policy.bufferTooSmallText = "User\xA1\xAEs Buffer is too small.";
    policy.unknownErrorText = "Unexpect Error";
    SetErrorPolicy(policy);
    UseUSB2Descriptions();
    return true;
}();

}  // namespace

namespace ProducerHooks {

void StartLibrary() {}

CTL* NewSystem() { return new CTL(std::make_unique<CUSB2System>()); }

const uint32_t kLastLibraryInfo = TL_INFO_DISPLAYNAME;

void GetLibraryInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    ReplyTLIdentityInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CloseDevice(CDevice& device) { delete &device; }

}  // namespace ProducerHooks
}  // namespace Client
}  // namespace GenICam
