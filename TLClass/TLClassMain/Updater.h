// One worker thread that runs one object's list update.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "TLClassMain/CriticalSection.h"
#include "os/Thread.h"

class ITL;
class IInterface;

class IUpdater {
public:
    IUpdater() = default;
    virtual ~IUpdater() = default;
    IUpdater(const IUpdater&) = delete;
    IUpdater& operator=(const IUpdater&) = delete;

    // Starts the worker unless one still runs; returns at once.
    virtual void DoUpdate(uint64_t parameter) = 0;
    // True when no thread was started or it has ended.
    virtual bool IsFinished() const = 0;
    bool GetResult() const;
    // What the log names when the update does not end in time.
    virtual std::string GetTargetName() const = 0;
    // Nobody waits any more: the updater frees itself once its update has ended.
    static void Abandon(std::unique_ptr<IUpdater> updater) { updater.release()->_DoAbandon(); }

protected:
    virtual void _DoAbandon() = 0;
    uint64_t _GetParameter() const;
    void _SetParameter(uint64_t parameter);
    void _SetResult(bool result);

private:
    uint64_t m_Parameter = 0;
    mutable CCriticalSection m_ParameterLock;
    bool m_Result = false;
    mutable CCriticalSection m_ResultLock;
};

// Shared start and join of the worker thread.
class CThreadUpdater : public IUpdater {
public:
    ~CThreadUpdater() override { _JoinWorker(); }
    void DoUpdate(uint64_t parameter) override;
    bool IsFinished() const override { return !m_Thread.IsRunning(); }

protected:
    // Derived destructors join first: the worker uses their target.
    void _JoinWorker() { m_Thread.Join(); }
    virtual bool _DoRunUpdate(uint64_t parameter) = 0;
    virtual const char* _DoGetMethodName() const = 0;
    void _DoAbandon() override;

private:
    enum class STATE { Running, Ended, Abandoned };
    static DWORD __ThreadEntry(void* self);

    GenICam::Client::CThread m_Thread;
    // Whichever of the worker's end and the abandoning comes second deletes the updater.
    std::atomic<STATE> m_State{STATE::Ended};
};

class CTLUpdater : public CThreadUpdater {
public:
    explicit CTLUpdater(const std::shared_ptr<ITL>& tl);
    ~CTLUpdater() override { _JoinWorker(); }
    std::string GetTargetName() const override { return m_Name; }

protected:
    bool _DoRunUpdate(uint64_t timeoutMs) override;
    const char* _DoGetMethodName() const override { return "CTLUpdater::DoUpdate"; }

private:
    std::shared_ptr<ITL> m_TL;
    std::string m_Name;
};

class CIFUpdater : public CThreadUpdater {
public:
    explicit CIFUpdater(const std::shared_ptr<IInterface>& target);
    ~CIFUpdater() override { _JoinWorker(); }
    std::string GetTargetName() const override { return m_Name; }

protected:
    bool _DoRunUpdate(uint64_t timeoutMs) override;
    const char* _DoGetMethodName() const override { return "CIFUpdater::DoUpdate"; }

private:
    std::shared_ptr<IInterface> m_Interface;
    std::string m_Name;
};
