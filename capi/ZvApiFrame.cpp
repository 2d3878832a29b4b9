/*
 * Turns the outcome of an exported function into a status and a last-error record. ZvApiFrame
 * clears the producer hint, runs the work and then reports a new hint or, from its catch block,
 * the exception. Both paths store their text through CZVIError::SetThreadError.
 */
#include "ZvApiFrame.h"

#include "ZVIError.h"

#include "TLClassMain/ZvException.h"
#include "TLClassXML/PortHint.h"

#include <exception>
#include <string>

namespace
{
ZV_STATUS Report(ZV_STATUS status, const char* text)
{
    // SetThreadError swallows its own failures, so the status is returned even when the text
    // cannot be stored.
    CZVIError::SetThreadError(status, text);
    return status;
}
}

void ZvForgetProducerHint() noexcept
{
    CPortHint::Clear();
}

void ZvReportProducerHint() noexcept
{
    // Without a hint the record stays as it was, so an older error can still be read after a
    // success.
    try {
        int32_t code = 0;
        std::string text;
        if (CPortHint::Get(code, text))
            CZVIError::SetThreadError(code, text.c_str());
    } catch (...) {
        // The call succeeded: a hint that cannot be stored is left out.
    }
}

ZV_STATUS ZvReportCurrentException() noexcept
{
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type; with
        // none being handled, a bare throw ends the program.
        throw;
    } catch (const CUnexpectedError& error) {
        // The one clause that takes its status from the exception itself.
        return Report(error.GetCode(), error.what());
    } catch (const CNotFoundTLError& error) {
        return Report(ZV_STATUS_NOT_FOUND_TL, error.what());
    } catch (const CNotFoundDeviceError& error) {
        return Report(ZV_STATUS_NOT_FOUND_DEVICE, error.what());
    } catch (const CDeviceOfflineError& error) {
        return Report(ZV_STATUS_OFFLINE, error.what());
    } catch (const CInvalidParameterError& error) {
        return Report(ZV_STATUS_INVALID_PARAMETER, error.what());
    } catch (const CNeedMoreBufferError& error) {
        return Report(ZV_STATUS_NEED_MORE_BUFFER, error.what());
    } catch (const CInvalidHandleError& error) {
        return Report(ZV_STATUS_INVALID_HANDLE, error.what());
    } catch (const CErrorTypeError& error) {
        return Report(ZV_STATUS_ERROR_TYPE, error.what());
    } catch (const COutOfRangeError& error) {
        return Report(ZV_STATUS_OUT_OF_RANGE, error.what());
    } catch (const CInvalidAccessError& error) {
        return Report(ZV_STATUS_INVALID_ACCESS, error.what());
    } catch (const CNotImplementedError& error) {
        return Report(ZV_STATUS_NOT_IMPLEMENTED, error.what());
    } catch (const CInvalidCallError& error) {
        return Report(ZV_STATUS_INVALID_CALL, error.what());
    } catch (const CNotInitApiError& error) {
        return Report(ZV_STATUS_NOT_INIT_API, error.what());
    } catch (const CTimeoutError& error) {
        return Report(ZV_STATUS_TIMEOUT, error.what());
    } catch (const std::exception& error) {
        // Handlers are tried in order, so this one must stay below those for derived types.
        return Report(ZV_STATUS_ERROR, error.what());
    } catch (...) {
        return Report(ZV_STATUS_ERROR, "{UnKnown Exception}");
    }
}
