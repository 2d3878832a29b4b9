/*
 * Claims a named flag for one holder at a time and gives it back at the latest on destruction.
 * Asking and claiming must use the same name and scope to mean the same flag.
 */
#include "ProcessFlag.h"

#include "Errors/TLException.h"
#include "gentl/GenTL.h"
#include "os/ProcessFlag.h"

namespace GenICam {
namespace Client {

namespace {
constexpr size_t kMaxNameLength = 260;
}

CProcessFlag::CProcessFlag() = default;

CProcessFlag::~CProcessFlag() { ReleaseProcessFlag(); }

void CProcessFlag::__CheckName(const std::string& name) {
    // 259 characters pass, 260 are refused.
    if (name.size() >= kMaxNameLength) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Event's name is too long");
}

bool CProcessFlag::IsProcessFlagCreated(const std::string& name, ZvOS::FLAG_SCOPE scope) {
    __CheckName(name);
    return ZvOS::CProcessFlag::IsHeldAnywhere(name, scope);
}

void CProcessFlag::CreateProcessFlag(const std::string& name, ZvOS::FLAG_SCOPE scope) {
    __CheckName(name);
    auto flag = std::make_unique<ZvOS::CProcessFlag>(name, scope);
    if (!flag->TryAcquire()) {
        // Asked only to choose the message: held already, or failed for another reason.
        if (ZvOS::CProcessFlag::IsHeldAnywhere(name, scope))
            THROW_TL_EXCEPTION(GC_ERR_ERROR, "Can not create a event with the same name twice");
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "CreateEvent Failed");
    }
    // The earlier flag goes only once the new one is acquired, so a failed call keeps it.
    ReleaseProcessFlag();
    m_flag = std::move(flag);
}

void CProcessFlag::ReleaseProcessFlag() {
    if (m_flag) m_flag->Release();
    m_flag.reset();
}

}  // namespace Client
}  // namespace GenICam
