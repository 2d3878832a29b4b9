// One table of live kernel objects per module: a handle is a number, never a
// pointer, so a closed or made-up handle is simply not found.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "os/Win32.h"

namespace ZvOS {

class CKernelObject {
public:
    virtual ~CKernelObject() = default;
    // Called when the last handle is closed, before the table lets go of the object.
    virtual void _DoClose() {}
};

class CHandleTable {
public:
    static CHandleTable& Instance();

    HANDLE Add(std::shared_ptr<CKernelObject> object);
    std::shared_ptr<CKernelObject> Find(HANDLE handle) const;
    std::shared_ptr<CKernelObject> Remove(HANDLE handle);
    bool IsEmpty() const;

    // The object of the given kind behind the handle; null with ERROR_INVALID_HANDLE otherwise.
    template <class T>
    std::shared_ptr<T> FindAs(HANDLE handle) const {
        std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(Find(handle));
        if (!object)
            SetLastError(ERROR_INVALID_HANDLE);
        return object;
    }

private:
    CHandleTable();

    mutable std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<CKernelObject>> m_objects;
    uintptr_t m_tag;  // high bits that tell this module's handles from another's
    uintptr_t m_next;
};

}  // namespace ZvOS
