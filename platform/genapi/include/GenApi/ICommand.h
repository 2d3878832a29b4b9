/*
 * Starts a command and asks whether it has finished; operator() forwards to Execute.
 */
#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

class ICommand : virtual public IValue {
public:
    virtual void Execute(bool verify = true) = 0;
    virtual bool IsDone(bool verify = true) = 0;
    void operator()() { Execute(); }
};

} // namespace GenApi
