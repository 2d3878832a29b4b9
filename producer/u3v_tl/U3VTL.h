// The system module of the USB3 Vision producer: the framework's system module whose interface
// lists the USB3 Vision cameras.
#pragma once

#include "System/TL.h"

namespace GenICam {
namespace Client {

class CU3VTL : public CTL {
public:
    CU3VTL();
};

}  // namespace Client
}  // namespace GenICam
