#include "U3VTL.h"

#include "System/U3VSystem.h"

namespace GenICam {
namespace Client {

CU3VTL::CU3VTL() : CTL(std::make_unique<CU3VSystem>()) {}

}  // namespace Client
}  // namespace GenICam
