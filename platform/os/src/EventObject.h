// An auto- or manual-reset event.
#pragma once

#include "Waitable.h"

namespace ZvOS {

class CEventObject : public CWaitable {
public:
    CEventObject(bool manualReset, bool initialState);

    void Set();
    void Reset();

    bool _DoIsSignalled(CLOCK::time_point now) override;
    void _DoConsume() override;

private:
    const bool m_manualReset;
    // Set and Reset write it under WaitMutex(); _DoIsSignalled and _DoConsume take no lock
    // themselves.
    bool m_signalled;
};

}  // namespace ZvOS
