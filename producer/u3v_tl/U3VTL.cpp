#include "U3VTL.h"

#include "Interface/Interface.h"

namespace GenICam {
namespace Client {

IInterfaceModule* CU3VTL::_DoCreateInterface(const std::shared_ptr<CInterfaceInfo>& info) {
    return new CInterface(info, this);
}

}  // namespace Client
}  // namespace GenICam
