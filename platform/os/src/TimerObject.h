// A waitable timer: signalled at its due time and then every period.
#pragma once

#include "Waitable.h"

namespace ZvOS {

class CTimerObject : public CWaitable {
public:
    explicit CTimerObject(bool manualReset);

    void Start(CLOCK::time_point due, std::chrono::milliseconds period);
    void Cancel();

    bool _DoIsSignalled(CLOCK::time_point now) override;
    void _DoConsume() override;
    bool _DoNextDue(CLOCK::time_point& due) const override;

private:
    void __Advance(CLOCK::time_point now);

    const bool m_manualReset;
    bool m_signalled;
    bool m_active;
    CLOCK::time_point m_due;
    std::chrono::milliseconds m_period;
};

}  // namespace ZvOS
