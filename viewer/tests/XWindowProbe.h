// Looks at the test's own X display from outside a program: finds the mapped top-level window of
// a process (_NET_WM_PID), reads its geometry and asks it to close (WM_DELETE_WINDOW).
#pragma once

#include <QRect>
#include <cstdint>

struct xcb_connection_t;

class CXWindowProbe {
public:
    CXWindowProbe();  // connects to DISPLAY
    ~CXWindowProbe();
    bool IsConnected() const { return m_connection != nullptr; }
    // The process's viewable top-level window, waiting at most timeoutMs; 0 when none shows.
    // Dialogs (transient windows) count only when asked for.
    uint32_t WaitForWindow(int64_t pid, int timeoutMs, bool dialogsToo = false);
    QRect Geometry(uint32_t window);
    void RequestClose(uint32_t window);
    // Maps a small window of the probe's own and gives it the input focus.
    uint32_t CreateFocusedWindow();
    // Waits until the window holds the input focus.
    bool WaitForFocus(uint32_t window, int timeoutMs);

private:
    bool IsTransient(uint32_t window);
    uint32_t FindWindow(int64_t pid, bool dialogsToo);
    uint32_t Atom(const char* name);

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
};
