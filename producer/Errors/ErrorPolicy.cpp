#include "ErrorPolicy.h"

#include "TLException.h"

namespace GenICam {
namespace Client {

namespace {

const char* UsbCategory(int32_t code) { return IsDeviceStatusCode(code) ? "USB3 Vision Error" : "TL Error"; }

// The USB3 Vision producer's texts are the default.
ERROR_POLICY g_policy = {UsbCategory, "No Error", -1016, false};

}  // namespace

const ERROR_POLICY& ErrorPolicy() { return g_policy; }

void SetErrorPolicy(const ERROR_POLICY& policy) { g_policy = policy; }

}  // namespace Client
}  // namespace GenICam
