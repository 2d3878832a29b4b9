// Guard of one run that changes the store: notes the store before the first change and,
// unless dismissed, puts it back as noted, so a failed install leaves the machine as it found
// it. The notes lie in the store until the run ends, so a run that is killed is rolled back
// by the next one (UndoInterruptedRun).
#pragma once

class CInstallUndo {
public:
    CInstallUndo();
    ~CInstallUndo();
    CInstallUndo(const CInstallUndo&) = delete;
    CInstallUndo& operator=(const CInstallUndo&) = delete;

    // False when the store could not be noted; nothing was changed then, and the run must not
    // change anything (the failure is reported).
    bool Started() const { return m_armed; }
    // Keeps what the run changed.
    void Dismiss();

private:
    bool m_armed = false;
};

// Puts back what a run that did not end (killed, or its undo cut short) had changed; false,
// with what is left reported, when that could not be finished.
bool UndoInterruptedRun();
