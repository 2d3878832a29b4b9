// Marks a camera as opened by this process, by its serial number: for every other process, or for
// this one alone where something else already keeps other processes out.
#pragma once

#include <memory>
#include <string>

#include "os/ProcessFlag.h"

namespace GenICam {
namespace Client {

class CProcessFlag {
public:
    CProcessFlag();
    ~CProcessFlag();
    CProcessFlag(const CProcessFlag&) = delete;
    CProcessFlag& operator=(const CProcessFlag&) = delete;

    // True when a holder in the scope, this process included, has a flag of that name.
    static bool IsProcessFlagCreated(const std::string& name, ZvOS::FLAG_SCOPE scope);
    // Exactly one holder in the scope wins a name; the loser fails even when both tested at once.
    void CreateProcessFlag(const std::string& name, ZvOS::FLAG_SCOPE scope);
    void ReleaseProcessFlag();

private:
    static void __CheckName(const std::string& name);

    std::unique_ptr<ZvOS::CProcessFlag> m_flag;
};

}  // namespace Client
}  // namespace GenICam
