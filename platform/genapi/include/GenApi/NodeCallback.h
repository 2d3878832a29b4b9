#pragma once
#include <GenApi/CNodeCallback.h>
#include <GenApi/Function_NodeCallback.h>
#include <GenApi/Member_NodeCallback.h>

namespace GenApi {

// Removes a callback by its handle alone; false for an unknown handle or
// one whose node map is gone.
bool Deregister(CallbackHandleType handle);

} // namespace GenApi
