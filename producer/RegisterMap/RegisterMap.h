// A module's local register space: 32-bit registers at addresses that are multiples of four,
// looked up by direct index. Port-side access honours access bits and runs hooks; the raw
// getters and setters serve the owning module.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FeaturePort.h"

namespace GenICam {
namespace Client {

typedef uint32_t ACCESS;
enum ACCESS_LIST : ACCESS { RO = 1, WO = 2, RW = 3 };

// Called with the register's address, a pointer to its value (the hook may change it) and the context.
typedef void (*REG_CALLBACK)(uint64_t address, uint32_t* pValue, void* context);

struct REGISTER_ENTRY {
    ACCESS access;
    std::atomic<uint32_t> value;  // read without a lock while writers hold the write lock
    REG_CALLBACK writeHook;
    REG_CALLBACK readHook;
    void* context;
    bool mark;
};

class CRegisterMap : public IFeaturePort {
public:
    explicit CRegisterMap(uint64_t reservedSlots);
    ~CRegisterMap() override;
    CRegisterMap(const CRegisterMap&) = delete;
    CRegisterMap& operator=(const CRegisterMap&) = delete;

    void ReadRegList(const uint64_t addresses[], uint32_t values[], size_t* piCount) override;
    void WriteRegList(const uint64_t addresses[], const uint32_t values[], size_t* piCount) override;
    void ReadMem(uint64_t address, uint32_t buffer[], size_t* piSize) override;
    void WriteMem(uint64_t address, const uint32_t buffer[], size_t* piSize) override;
    virtual uint32_t ReadReg(uint64_t address);
    virtual void WriteReg(uint64_t address, uint32_t value);

    virtual void AddReg(uint64_t address, ACCESS access, uint32_t value, bool mark, REG_CALLBACK writeHook,
                        void* context, REG_CALLBACK readHook);
    virtual void AddReg64(uint64_t address, ACCESS access, uint64_t value, bool mark, bool lowWordFirst,
                          REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook);
    virtual void AddStringReg(uint64_t address, ACCESS access, const char* text, size_t size, bool mark,
                              REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook);
    virtual void AddRegBlock(uint64_t address, ACCESS access, const uint32_t values[], size_t size, bool mark,
                             REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook);

    virtual ACCESS GetRegAccess(uint64_t address);
    virtual size_t GetRegValues(uint64_t address, uint32_t values[], size_t size);
    virtual uint32_t GetRegValue(uint64_t address);
    virtual uint64_t GetRegValue64(uint64_t address, bool lowWordFirst);
    virtual bool GetRegMark(uint64_t address);

    virtual void SetRegAccess(uint64_t address, ACCESS access);
    virtual void SetRegHooks(uint64_t address, REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook);
    virtual void SetRegString(uint64_t address, const char* text);
    virtual void SetRegValues(uint64_t address, const uint32_t values[], size_t size);
    virtual void SetRegValue(uint64_t address, uint32_t value);
    virtual void SetRegValue64(uint64_t address, uint64_t value, bool lowWordFirst);
    virtual void SetRegMark(uint64_t address, bool mark);

    // Every write path (port writes with their hooks, block writes, raw stores, 64-bit stores)
    // serialises on this one re-entrant lock. A module whose own lock is taken inside a write hook
    // takes this lock first on its other paths, so both orders agree.
    std::unique_lock<std::recursive_mutex> LockWrites() { return std::unique_lock<std::recursive_mutex>(m_writeLock); }

private:
    static void __CheckAddress(uint64_t address);
    static void __CheckAccess(ACCESS access);
    static void __CheckBlock(uint64_t address, const void* buffer, size_t size);
    REGISTER_ENTRY& __GetRegisterEntry(uint64_t address);
    void __PutEntry(uint64_t address, std::unique_ptr<REGISTER_ENTRY> entry);
    void __PackString(uint64_t address, const char* text, size_t length);

    std::vector<std::unique_ptr<REGISTER_ENTRY>> m_table;
    std::recursive_mutex m_writeLock;
};

}  // namespace Client
}  // namespace GenICam
