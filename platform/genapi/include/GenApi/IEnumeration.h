/*
 * Selects among named entries, either by symbolic text or by integer value, and looks up the entry
 * objects behind them.
 */
#pragma once
#include <GenApi/IEnumEntry.h>

namespace GenApi {

class IEnumeration : virtual public IValue {
public:
    virtual void GetSymbolics(StringList_t& symbolics) = 0;
    virtual void GetEntries(NodeList_t& entries) = 0;
    virtual void SetIntValue(int64_t value, bool verify = true) = 0;
    virtual int64_t GetIntValue(bool verify = false, bool ignoreCache = false) = 0;
    virtual IEnumEntry* GetEntryByName(const gcstring& symbolic) = 0;
    virtual IEnumEntry* GetEntry(int64_t value) = 0;
    virtual IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) = 0;

    // Text assignment goes through FromString with verify on; an integer has to go through
    // SetIntValue.
    IEnumeration& operator=(const gcstring& symbolic) { FromString(symbolic); return *this; }
};

} // namespace GenApi
