/*
 * Wraps a function object as a node callback and registers it in one call.
 */
#pragma once
#include <GenApi/CNodeCallback.h>

namespace GenApi {

// Calls a function object with the node.
template <class Function>
class Function_NodeCallback : public CNodeCallback {
public:
    Function_NodeCallback(INode* node, const Function& function, ECallbackType type = cbPostInsideLock)
        : CNodeCallback(node, type), m_function(function) {}
    void operator()(ECallbackType type) const override
    {
        // Calls for a type other than the registered one are dropped.
        if (type == m_type)
            m_function(m_node);
    }

private:
    Function m_function;
};

template <class Function>
CallbackHandleType Register(INode* node, Function function, ECallbackType type = cbPostInsideLock)
{
    // The node owns the new object and releases it through Destroy.
    return node->RegisterCallback(new Function_NodeCallback<Function>(node, function, type));
}

} // namespace GenApi
