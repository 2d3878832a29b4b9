/*
 * Queries an X server over xcb to find, focus and close windows. Each query sends a request and
 * blocks for its reply, which is freed here; a null reply counts as "no" or zero, so a window that
 * vanishes midway is just not matched. The two waits repeat such queries through PollUntil. Only
 * WaitForWindow copes with a failed connection, so IsConnected() has to be true before the other
 * requests.
 */
#include "XWindowProbe.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

CXWindowProbe::CXWindowProbe() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so the error must be asked for and the object
    // still released. m_connection then stays null, which IsConnected() reports.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

CXWindowProbe::~CXWindowProbe() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t CXWindowProbe::Atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// Dialogs name the window they belong to; the program's main window names none.
bool CXWindowProbe::IsTransient(uint32_t window) {
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool transient = property && xcb_get_property_value_length(property) > 0;
    std::free(property);
    return transient;
}

// One pass over the direct children of the root, ending at the first match. The tree reply owns
// the children array, so it is freed only after the loop.
uint32_t CXWindowProbe::FindWindow(int64_t pid, bool dialogsToo) {
    const uint32_t pidAtom = Atom("_NET_WM_PID");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return 0;
    uint32_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable || (!dialogsToo && IsTransient(children[i])))
            continue;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // The length is in bytes: 4 means exactly one 32-bit value, while an absent property gives
        // 0 and is never dereferenced.
        if (property && xcb_get_property_value_length(property) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(property)) == pid)
            found = children[i];
        std::free(property);
    }
    std::free(tree);
    return found;
}

namespace {

// Polls until the condition holds; only the overall limit ends the wait.
template <typename Condition>
bool PollUntil(Condition condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The condition is tested before the clock, so even a timeout of 0 gets one try.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

uint32_t CXWindowProbe::WaitForWindow(int64_t pid, int timeoutMs, bool dialogsToo) {
    uint32_t window = 0;
    if (m_connection)
        PollUntil([&] { return (window = FindWindow(pid, dialogsToo)) != 0; }, timeoutMs);
    return window;
}

uint32_t CXWindowProbe::CreateFocusedWindow() {
    const xcb_window_t window = xcb_generate_id(m_connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 40, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // Mapping comes before the focus request because X refuses focus to a window that is not
    // viewable.
    xcb_map_window(m_connection, window);
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Nothing here waits for a reply, so the flush is what sends the requests. The server may act
    // on them after the return; WaitForFocus tells when the focus has arrived.
    xcb_flush(m_connection);
    return window;
}

bool CXWindowProbe::WaitForFocus(uint32_t window, int timeoutMs) {
    return PollUntil(
        [&] {
            xcb_get_input_focus_reply_t* reply =
                xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
            const bool focused = reply && reply->focus == window;
            std::free(reply);
            return focused;
        },
        timeoutMs);
}

QRect CXWindowProbe::Geometry(uint32_t window) {
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    // The position is relative to the parent window, which is the root for windows from
    // FindWindow. A failed query gives a null QRect.
    const QRect rect = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    std::free(reply);
    return rect;
}

void CXWindowProbe::RequestClose(uint32_t window) {
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window. That program decides whether to close, so the window may outlive this call.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
}
