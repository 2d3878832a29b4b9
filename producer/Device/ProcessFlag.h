// Marks a camera as opened by this process for every other process, by its serial number.
#pragma once

#include <memory>
#include <string>

namespace ZvOS {
class CProcessFlag;
}

namespace GenICam {
namespace Client {

class CProcessFlag {
public:
    CProcessFlag();
    ~CProcessFlag();
    CProcessFlag(const CProcessFlag&) = delete;
    CProcessFlag& operator=(const CProcessFlag&) = delete;

    // True when any process, this one included, holds a flag of that name.
    static bool IsProcessFlagCreated(const std::string& name);
    // Exactly one process wins a name; the loser fails even when both tested at once.
    void CreateProcessFlag(const std::string& name);
    void ReleaseProcessFlag();

private:
    static void __CheckName(const std::string& name);

    std::unique_ptr<ZvOS::CProcessFlag> m_flag;
};

}  // namespace Client
}  // namespace GenICam
