/*
 * Wraps a raw interface pointer so that client code can ask for a node as a given type and test
 * whether it got one. The cast happens once, on construction; later uses work on the stored
 * result. The wrapper owns nothing and must not outlive the node map behind it.
 */
#pragma once
#include <GenApi/IBoolean.h>
#include <GenApi/ICategory.h>
#include <GenApi/ICommand.h>
#include <GenApi/IEnumeration.h>
#include <GenApi/IFloat.h>
#include <GenApi/IInteger.h>
#include <GenApi/INodeMap.h>
#include <GenApi/IRegister.h>
#include <GenApi/ISelector.h>
#include <GenApi/IString.h>

namespace GenApi {

// Typed view of a node by dynamic cast; null when the node is of another kind.
template <class T>
class CPointer {
public:
    // Takes a pointer already of type T as it is, without a cast.
    CPointer(T* pointer = nullptr) : m_pointer(pointer) {}
    // Casting a null pointer gives null again, so a failed node lookup can be passed in directly.
    template <class From>
    CPointer(From* pointer) : m_pointer(dynamic_cast<T*>(pointer)) {}
    bool IsValid() const { return m_pointer != nullptr; }
    explicit operator bool() const { return IsValid(); }
    // Hands out null without complaint, unlike operator-> and operator*, which throw.
    operator T*() const { return m_pointer; }
    T* operator->() const
    {
        if (!m_pointer)
            throw GenICam::AccessException("NULL pointer dereferenced");
        return m_pointer;
    }
    T& operator*() const { return *operator->(); }

private:
    T* m_pointer;
};

using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CCommandPtr = CPointer<ICommand>;
using CStringPtr = CPointer<IString>;
using CRegisterPtr = CPointer<IRegister>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCategoryPtr = CPointer<ICategory>;
using CSelectorPtr = CPointer<ISelector>;
using CPortPtr = CPointer<IPort>;
using CNodeMapPtr = CPointer<INodeMap>;

} // namespace GenApi
