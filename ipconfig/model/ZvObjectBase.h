// The common base of the system, adapter and device objects; the kind is found by dynamic_cast.
#pragma once

class CZvObjectBase {
public:
    virtual ~CZvObjectBase() = default;
    virtual void SetIPConflict(bool conflict) { m_ipConflict = conflict; }
    virtual bool HasIPConflict() const { return m_ipConflict; }

private:
    bool m_ipConflict = false;
};
