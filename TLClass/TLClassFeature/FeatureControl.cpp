/*
 * Reads, writes and watches the features of one node map by name. A typed access looks up the
 * node, refuses an absent or unimplemented one, casts it to the wanted interface and calls GenApi
 * inside a guard that translates its refusals. Writes, commands and changes to the registrations
 * hold one recursive callback lock, since GenApi may run callbacks on the writing thread; plain
 * reads do not take it. Event delivery enters the same lock by a second way that lets waiting
 * callers go first. Registered handles belong to the control until they are unregistered, at the
 * latest in its destructor.
 */
#include "TLClassFeature/FeatureControl.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "TLClassMain/Logger.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"

namespace {

std::string NotImplementedText(const std::string& name) {
    return FormatString("The feature \"%s\" is not implemented", name.c_str());
}

// NI is kept apart from NA: a feature that is merely unavailable at the moment counts as
// implemented, so access to it reaches GenApi, whose refusal becomes an access error.
bool IsNotImplemented(GenApi::EAccessMode mode) { return mode == GenApi::NI; }

// GenApi's refusal of a read becomes the client library's access error.
template <typename TAction>
auto GuardRead(const char* operation, TAction action) -> decltype(action()) {
    // Only AccessException is translated; whatever else the action throws passes through
    // unchanged, such as the parameter error for an unknown enumeration entry.
    try {
        return action();
    } catch (const GenICam::AccessException& error) {
        throw CInvalidAccessError(error.what(), __FILE__, __LINE__, std::string("CFeatureControl::") + operation);
    }
}

// A write also turns GenApi's argument and range refusals into the client library's errors.
template <typename TAction>
void GuardWrite(const char* operation, TAction action) {
    const std::string method = std::string("CFeatureControl::") + operation;
    try {
        action();
    } catch (const GenICam::AccessException& error) {
        throw CInvalidAccessError(error.what(), __FILE__, __LINE__, method);
    } catch (const GenICam::InvalidArgumentException& error) {
        throw CInvalidParameterError(error.what(), __FILE__, __LINE__, method);
    } catch (const GenICam::OutOfRangeException& error) {
        throw COutOfRangeError(error.what(), __FILE__, __LINE__, method);
    }
}

void RequireBuffer(const void* buffer, const char* method) {
    if (!buffer) {
        throw CInvalidParameterError("pBuffer can't be NULL", __FILE__, __LINE__, method);
    }
}

}  // namespace

// The count goes up before the blocking call, so the event thread can see that someone waits, and
// down only once the mutex is held. If a write arrives while an event is being delivered, the
// count becomes 1; the event thread then holds back its next event until the writer owns the mutex
// and the count is 0 again.
void CFeatureCallbackLock::lock() {
    ++m_Callers;
    m_Mutex.lock();
    --m_Callers;
}

// Polls in steps of one millisecond until no caller waits. It does not count itself, as it would
// otherwise wait for its own entry. A caller that arrives between the check and the lock may still
// come second, but then waits for this one event only.
void CFeatureCallbackLock::LockForEvent() {
    while (m_Callers > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_Mutex.lock();
}

// GenApi holds pointers to the handles and the node map is not owned here, so the registrations
// must be gone before this object is.
CFeatureControl::~CFeatureControl() { UnregisterAllFeatureCallbacks(); }

GenApi::INode* CFeatureControl::__FindNode(const std::string& name) const {
    return m_NodeMap ? m_NodeMap->_GetNode(name.c_str()) : nullptr;
}

// Checks only that the node exists, so the display name and the access questions also work for a
// feature that is present but not implemented.
GenApi::INode* CFeatureControl::__GetGenAPINode(const std::string& name) const {
    GenApi::INode* node = __FindNode(name);
    if (!node) {
        throw CNotImplementedError(NotImplementedText(name), __FILE__, __LINE__, "CFeatureControl::__GetGenAPINode");
    }
    return node;
}

// Never returns null: an absent or unimplemented feature throws CNotImplementedError, and one of
// another kind, such as a string feature asked for as an integer, throws CUnexpectedError. Callers
// can therefore use the result unchecked.
template <typename TNode>
TNode* CFeatureControl::__GetNodeHandle(const std::string& name) const {
    GenApi::INode* node = __GetGenAPINode(name);
    if (IsNotImplemented(node->GetAccessMode())) {
        throw CNotImplementedError(NotImplementedText(name), __FILE__, __LINE__, "CFeatureControl::__GetNodeHandle");
    }
    // INode and the typed interfaces are separate bases of the node object, so this is a cast
    // across the hierarchy that only a run-time check can make.
    TNode* typed = dynamic_cast<TNode*>(node);
    if (!typed) {
        throw CUnexpectedError("Dynamic_cast failed", __FILE__, __LINE__, "CFeatureControl::__GetNodeHandle");
    }
    return typed;
}

std::string CFeatureControl::GetFeatureDisplayName(const std::string& name) {
    return __GetGenAPINode(name)->GetDisplayName().str();
}

bool CFeatureControl::HasFeature(const std::string& name) { return __FindNode(name) != nullptr; }

// Answers false for an absent name, where IsReadable and IsWritable throw CNotImplementedError.
bool CFeatureControl::IsImplemented(const std::string& name) {
    GenApi::INode* node = __FindNode(name);
    return node && !IsNotImplemented(node->GetAccessMode());
}

bool CFeatureControl::IsReadable(const std::string& name) {
    const GenApi::EAccessMode mode = __GetGenAPINode(name)->GetAccessMode();
    return mode == GenApi::RO || mode == GenApi::RW;
}

bool CFeatureControl::IsWritable(const std::string& name) {
    const GenApi::EAccessMode mode = __GetGenAPINode(name)->GetAccessMode();
    return mode == GenApi::WO || mode == GenApi::RW;
}

// The limits can move when other features change, so the result is a snapshot. If one of the three
// queries is refused, the caller gets the error and no partial range.
INT_RANGE CFeatureControl::DoGetIntRange(const std::string& name) {
    GenApi::IInteger* node = __GetNodeHandle<GenApi::IInteger>(name);
    return GuardRead("DoGetIntRange", [node] {
        INT_RANGE range;
        range.Min = node->GetMin();
        range.Max = node->GetMax();
        range.Inc = node->GetInc();
        return range;
    });
}

int64_t CFeatureControl::DoGetInt(const std::string& name) {
    GenApi::IInteger* node = __GetNodeHandle<GenApi::IInteger>(name);
    // The two flags turn off verification and leave the cache in use, so the value may come from
    // the node map's cache instead of the camera. The other typed reads do the same.
    return GuardRead("DoGetInt", [node] { return node->GetValue(false, false); });
}

void CFeatureControl::DoSetInt(const std::string& name, int64_t value) {
    // Taken before the write because SetValue may run feature callbacks on this thread before it
    // returns. The lock is recursive, so such a callback may itself write a feature without
    // blocking on it. The other setters follow the same order.
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    GenApi::IInteger* node = __GetNodeHandle<GenApi::IInteger>(name);
    // The flag asks GenApi to verify the value, which is where the range and access refusals come
    // from that GuardWrite translates.
    GuardWrite("DoSetInt", [node, value] { node->SetValue(value, true); });
}

FLOAT_RANGE CFeatureControl::DoGetFloatRange(const std::string& name) {
    GenApi::IFloat* node = __GetNodeHandle<GenApi::IFloat>(name);
    return GuardRead("DoGetFloatRange", [node] {
        FLOAT_RANGE range;
        range.Min = node->GetMin();
        range.Max = node->GetMax();
        range.IncValid = node->HasInc();
        // The increment is queried only where the feature has one; otherwise it is 0 and IncValid
        // tells the caller to ignore it.
        range.Inc = range.IncValid ? node->GetInc() : 0;
        range.Unit = node->GetUnit().str();
        return range;
    });
}

double CFeatureControl::DoGetFloat(const std::string& name) {
    GenApi::IFloat* node = __GetNodeHandle<GenApi::IFloat>(name);
    return GuardRead("DoGetFloat", [node] { return node->GetValue(false, false); });
}

void CFeatureControl::DoSetFloat(const std::string& name, double value) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    GenApi::IFloat* node = __GetNodeHandle<GenApi::IFloat>(name);
    GuardWrite("DoSetFloat", [node, value] { node->SetValue(value, true); });
}

// Leaves out entries that are not implemented or not available at the moment, so the list can
// change with the camera's state. With one entry readable and a second one NA, only the first is
// returned. The pointers belong to the node map and must not be deleted.
std::vector<GenApi::IEnumEntry*> CFeatureControl::__GetAvailableEntries(GenApi::IEnumeration* enumeration) const {
    GenApi::NodeList_t nodes;
    enumeration->GetEntries(nodes);
    std::vector<GenApi::IEnumEntry*> available;
    for (GenApi::INode* node : nodes) {
        auto* entry = dynamic_cast<GenApi::IEnumEntry*>(node);
        if (entry && entry->GetAccessMode() != GenApi::NI && entry->GetAccessMode() != GenApi::NA) {
            available.push_back(entry);
        }
    }
    return available;
}

uint32_t CFeatureControl::DoGetEnumEntryNums(const std::string& name) {
    GenApi::IEnumeration* node = __GetNodeHandle<GenApi::IEnumeration>(name);
    return GuardRead("DoGetEnumEntryNums",
                     [this, node] { return static_cast<uint32_t>(__GetAvailableEntries(node).size()); });
}

// Appends without clearing: a vector that arrives with 2 entries and meets 3 available ones leaves
// with 5. If a query throws midway, the entries added before it stay in the vector.
void CFeatureControl::DoGetEnumDescription(const std::string& name, std::vector<ENUM_DESCRIPTION>& entries) {
    GenApi::IEnumeration* node = __GetNodeHandle<GenApi::IEnumeration>(name);
    GuardRead("DoGetEnumDescription", [this, node, &entries] {
        for (GenApi::IEnumEntry* entry : __GetAvailableEntries(node)) {
            ENUM_DESCRIPTION description;
            description.Value = entry->GetValue();
            description.Symbolic = entry->GetSymbolic().str();
            entries.push_back(description);
        }
    });
}

int64_t CFeatureControl::DoGetEnum(const std::string& name) {
    GenApi::IEnumeration* node = __GetNodeHandle<GenApi::IEnumeration>(name);
    return GuardRead("DoGetEnum", [node] { return node->GetIntValue(false, false); });
}

void CFeatureControl::DoSetEnum(const std::string& name, int64_t value) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    GenApi::IEnumeration* node = __GetNodeHandle<GenApi::IEnumeration>(name);
    GuardWrite("DoSetEnum", [node, value] { node->SetIntValue(value, true); });
}

int64_t CFeatureControl::DoGetEnumEntryValue(const std::string& name, const std::string& entryName) {
    GenApi::IEnumeration* node = __GetNodeHandle<GenApi::IEnumeration>(name);
    return GuardRead("DoGetEnumEntryValue", [node, &name, &entryName] {
        // Looks among all entries of the feature, not just the available ones, so a name can
        // resolve to a value that DoGetEnumDescription does not list.
        GenApi::IEnumEntry* entry = node->GetEntryByName(entryName.c_str());
        if (!entry) {
            throw CInvalidParameterError(
                FormatString("The enumeration feature \"%s\" does not contain the entry \"%s\"", name.c_str(),
                             entryName.c_str()),
                __FILE__, __LINE__, "CFeatureControl::DoGetEnumEntryValue");
        }
        return entry->GetValue();
    });
}

bool CFeatureControl::DoGetBool(const std::string& name) {
    GenApi::IBoolean* node = __GetNodeHandle<GenApi::IBoolean>(name);
    return GuardRead("DoGetBool", [node] { return node->GetValue(false, false); });
}

void CFeatureControl::DoSetBool(const std::string& name, bool value) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    GenApi::IBoolean* node = __GetNodeHandle<GenApi::IBoolean>(name);
    GuardWrite("DoSetBool", [node, value] { node->SetValue(value, true); });
}

int64_t CFeatureControl::DoGetMaxStringLength(const std::string& name) {
    GenApi::IString* node = __GetNodeHandle<GenApi::IString>(name);
    return GuardRead("DoGetMaxStringLength", [node] { return node->GetMaxLength(); });
}

std::string CFeatureControl::DoGetString(const std::string& name) {
    GenApi::IString* node = __GetNodeHandle<GenApi::IString>(name);
    return GuardRead("DoGetString", [node] { return node->GetValue(false, false).str(); });
}

void CFeatureControl::DoSetString(const std::string& name, const std::string& value) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    GenApi::IString* node = __GetNodeHandle<GenApi::IString>(name);
    GuardWrite("DoSetString", [node, &value] { node->SetValue(value.c_str(), true); });
}

int64_t CFeatureControl::DoGetBufferLength(const std::string& name) {
    GenApi::IRegister* node = __GetNodeHandle<GenApi::IRegister>(name);
    return GuardRead("DoGetBufferLength", [node] { return node->GetLength(); });
}

// Reads the whole register or nothing. For a register of 16 bytes, a size of 8 throws
// CNeedMoreBufferError before any read, while a size of 64 gets 16 bytes and leaves the other 48
// untouched.
void CFeatureControl::DoGetBuffer(const std::string& name, int64_t size, uint8_t* buffer) {
    RequireBuffer(buffer, "CFeatureControl::DoGetBuffer");
    GenApi::IRegister* node = __GetNodeHandle<GenApi::IRegister>(name);
    const int64_t length = DoGetBufferLength(name);
    if (size < length) {
        throw CNeedMoreBufferError("Need more buffer", __FILE__, __LINE__, "CFeatureControl::DoGetBuffer");
    }
    GuardRead("DoGetBuffer", [node, buffer, length] { node->Get(buffer, length, false, false); });
}

void CFeatureControl::DoSetBuffer(const std::string& name, int64_t size, const uint8_t* buffer) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    RequireBuffer(buffer, "CFeatureControl::DoSetBuffer");
    GenApi::IRegister* node = __GetNodeHandle<GenApi::IRegister>(name);
    // The caller's size must fit the register, else the write would run past it.
    const int64_t length = DoGetBufferLength(name);
    // For a register of 16 bytes, -1 and 17 are refused here, while 8 is passed on with its own
    // size, not widened to 16.
    if (size < 0 || size > length) {
        throw COutOfRangeError(FormatString("The buffer size %lld does not fit the register length %lld",
                                            static_cast<long long>(size), static_cast<long long>(length)),
                               __FILE__, __LINE__, "CFeatureControl::DoSetBuffer");
    }
    GuardWrite("DoSetBuffer", [node, buffer, size] { node->Set(buffer, size, true); });
}

// Holds the callback lock as a write does, since executing may start callbacks. A command carries
// no value to refuse, so the read guard's access translation is enough. It does not wait for the
// camera to report the command as done.
void CFeatureControl::DoSendCommand(const std::string& name) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    GenApi::ICommand* node = __GetNodeHandle<GenApi::ICommand>(name);
    GuardRead("DoSendCommand", [node] { node->Execute(true); });
}

// Every registration is a handle of its own, also of an equal callback: two parts of a program
// watching one feature with the same function each unregister only their own.
IFeatureCallbackHandle* CFeatureControl::RegisterFeatureCallback(const std::string& name, IFeatureCallback* callback) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    GenApi::INode* node = __GetGenAPINode(name);
    // The handle owns a clone, so the caller keeps its own callback object and may free it after
    // this call.
    auto handle = std::make_unique<CFeatureCallbackHandle>(std::unique_ptr<IFeatureCallback>(callback->Clone()), name,
                                                           m_Running);
    // The callback is to run after the node map's lock is released. Writers take the callback lock
    // first and the node map's lock second; a callback that ran inside the node map's lock and
    // then asked for the callback lock would reverse that order and could deadlock.
    handle->Attach(GenApi::Register(node, *handle, &CFeatureCallbackHandle::Run, GenApi::cbPostOutsideLock));
    m_Handles.push_back(handle.get());
    // The caller gets the pointer as a token only: the control deletes the handle when it is
    // unregistered, and the pointer must not be used after that.
    return handle.release();
}

void CFeatureControl::CFeatureCallbackHandle::Run(GenApi::INode* node) {
    // Already held by this thread when a write or an event delivery caused the change, which the
    // recursive lock allows; for a change from elsewhere it is taken here.
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    m_Callback->OnFeature(node);
}

// Compares addresses and never follows the pointer passed in, so a null, foreign or already
// removed handle is simply not found.
std::vector<CFeatureControl::CFeatureCallbackHandle*>::iterator CFeatureControl::__FindHandle(
    IFeatureCallbackHandle* handle) {
    return std::find_if(m_Handles.begin(), m_Handles.end(),
                        [handle](CFeatureCallbackHandle* held) { return held == handle; });
}

void CFeatureControl::UnregisterFeatureCallback(IFeatureCallbackHandle* handle) {
    // Waits until a callback running on another thread has returned, so the handle is not deleted
    // beneath it.
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    const auto found = __FindHandle(handle);
    if (found == m_Handles.end()) {
        return;
    }
    CFeatureCallbackHandle* held = *found;
    m_Handles.erase(std::remove(m_Handles.begin(), m_Handles.end(), held), m_Handles.end());
    // GenApi must forget the handle before it is deleted, or the next change of the feature would
    // call into freed memory.
    GenApi::Deregister(held->GetGenApiHandle());
    delete held;
}

void CFeatureControl::UnregisterAllFeatureCallbacks() {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    // Every handle goes, also past one that cannot be deregistered.
    while (!m_Handles.empty()) {
        // Ownership is taken before the entry leaves the list, so the handle is freed at the end
        // of the pass whatever the deregistration did.
        std::unique_ptr<CFeatureCallbackHandle> handle(m_Handles.back());
        m_Handles.pop_back();
        __Deregister(handle.get());
    }
}

// Logs a refusal or a standard exception instead of passing it on, so the loop above reaches the
// remaining handles and the destructor can use it.
void CFeatureControl::__Deregister(CFeatureCallbackHandle* handle) {
    try {
        if (!GenApi::Deregister(handle->GetGenApiHandle())) {
            CLogger::GetInstance().Write(
                FormatString("Failed to deregister the callback of feature %s", handle->GetFeatureName().c_str()));
        }
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    }
}

// True only when the handle is still registered and belongs to this very feature: a handle
// registered for Gain gives false when asked about Width. The name is read from the control's own
// entry after the addresses match, so a stale pointer is not followed.
bool CFeatureControl::HasFeatureCallbackHandle(std::string name, IFeatureCallbackHandle* handle) {
    const std::lock_guard<CFeatureCallbackLock> running(m_Running);
    for (const CFeatureCallbackHandle* held : m_Handles) {
        if (held == handle) {
            return held->GetFeatureName() == name;
        }
    }
    return false;
}
