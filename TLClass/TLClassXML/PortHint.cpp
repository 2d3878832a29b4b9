/*
 * Keeps one hint for each thread, so what one thread's write brought never shows up in another's.
 * Code alone tells whether a hint exists; Text counts only while Code is not GC_ERR_SUCCESS.
 */
#include "TLClassXML/PortHint.h"

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"

namespace {

struct HINT {
    int32_t Code = GC_ERR_SUCCESS;
    std::string Text;
};

HINT& ThreadHint() {
    thread_local HINT hint;
    return hint;
}

}  // namespace

void CPortHint::Clear() noexcept { ThreadHint().Code = GC_ERR_SUCCESS; }

void CPortHint::Record(const CGenTLLib& lib) noexcept {
    try {
        GC_ERROR code = GC_ERR_SUCCESS;
        size_t size = 0;
        if (lib.GCGetLastError(&code, nullptr, &size) != GC_ERR_SUCCESS || code == GC_ERR_SUCCESS) return;
        HINT& hint = ThreadHint();
        // Text goes first: if fetching it throws, Code is untouched and does not announce a text
        // that was not stored.
        hint.Text = GetGenTLLastErrorText(lib);
        hint.Code = code;
    } catch (...) {
        // A hint that cannot be kept is left out: the write itself succeeded.
    }
}

bool CPortHint::Get(int32_t& code, std::string& text) {
    const HINT& hint = ThreadHint();
    if (hint.Code == GC_ERR_SUCCESS) return false;
    code = hint.Code;
    text = hint.Text;
    return true;
}
