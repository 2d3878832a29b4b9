/*
 * Runs one list update on its own thread and hands the result back under a lock. The caller starts
 * it with DoUpdate, polls IsFinished and then either reads GetResult or abandons the updater. The
 * atomic state settles which side deletes an abandoned updater.
 */
#include "TLClassMain/Updater.h"

#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/ITL.h"
#include "TLClassMain/Logger.h"

bool IUpdater::GetResult() const {
    CCriticalSectionGuard guard(m_ResultLock);
    return m_Result;
}

uint64_t IUpdater::_GetParameter() const {
    CCriticalSectionGuard guard(m_ParameterLock);
    return m_Parameter;
}

void IUpdater::_SetParameter(uint64_t parameter) {
    CCriticalSectionGuard guard(m_ParameterLock);
    m_Parameter = parameter;
}

void IUpdater::_SetResult(bool result) {
    CCriticalSectionGuard guard(m_ResultLock);
    m_Result = result;
}

void CThreadUpdater::DoUpdate(uint64_t parameter) {
    // A call during a running update is dropped together with its parameter.
    if (!IsFinished()) {
        return;
    }
    _SetParameter(parameter);
    _SetResult(false);
    // Set before the thread exists, because a fast worker could otherwise write Ended first and
    // have it overwritten with Running.
    m_State = STATE::Running;
    if (!m_Thread.Create(this, &CThreadUpdater::__ThreadEntry, ZvOS::THREAD_PRIORITY_NORMAL, 0)) {
        m_State = STATE::Ended;
        CLogger::GetInstance().Write(FormatLogMessage("Failed to start thread", __FILE__, __LINE__, _DoGetMethodName()));
    }
}

// The thread is detached first, so neither the worker nor the destructor joins it.
void CThreadUpdater::_DoAbandon() {
    m_Thread.Detach();
    // The exchange returns the previous state: Ended means the worker is done and the deletion
    // falls to this side, while Running leaves it to the worker.
    if (m_State.exchange(STATE::Abandoned) == STATE::Ended) {
        delete this;
    }
}

DWORD CThreadUpdater::__ThreadEntry(void* self) {
    CThreadUpdater* updater = static_cast<CThreadUpdater*>(self);
    updater->_SetResult(updater->_DoRunUpdate(updater->_GetParameter()));
    // Unless the old state was Abandoned, the updater must not be touched after this exchange, as
    // the other side may delete it at once.
    if (updater->m_State.exchange(STATE::Ended) == STATE::Abandoned) {
        delete updater;
    }
    return 0;
}

bool CTLUpdater::_DoRunUpdate(uint64_t timeoutMs) {
    bool changed = false;
    m_TL->DoUpdateInterfaceList(timeoutMs, &changed);
    return changed;
}

// The names are taken before the update starts: a hung target must not be asked again.
CTLUpdater::CTLUpdater(const std::shared_ptr<ITL>& tl) : m_TL(tl), m_Name("transport layer " + tl->GetTLInfo().Name) {}

// The target must not be null, since its ID is read here.
CIFUpdater::CIFUpdater(const std::shared_ptr<IInterface>& target)
    : m_Interface(target), m_Name("interface " + target->GetInterfaceInfo().ID) {}

bool CIFUpdater::_DoRunUpdate(uint64_t timeoutMs) {
    bool changed = false;
    m_Interface->DoUpdateDeviceList(timeoutMs, &changed);
    return changed;
}
