// A transport layer of one loaded producer, as callers hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TLClassInfo/InformationRecords.h"
#include "TLClassMain/GcObject.h"

class IInterface;

class ITL : public CGcObject {
public:
    using CGcObject::CGcObject;
    // Never throws; changed tells whether the producer reported a change.
    virtual void DoUpdateInterfaceList(uint64_t timeoutMs, bool* changed) = 0;
    virtual TL_MODULE_INFO GetTLInfo() const = 0;
    virtual std::vector<std::shared_ptr<IInterface>> GetInterfaces() const = 0;
    // Interfaces the producer no longer lists; they stay open and come back as the same objects.
    virtual std::vector<std::shared_ptr<IInterface>> GetVanishedInterfaces() const = 0;
    virtual void DoOpenTL() = 0;
    virtual void DoCloseTL() = 0;
    virtual bool IsOpen() const = 0;
    virtual void ReadGevTLInfo(IFeatureControl& control) = 0;
    virtual std::vector<SPECIAL_INFO*> GetSpecialInterfaceInfos(size_t count) = 0;
    virtual void ClearGevTLInfo() = 0;
    virtual void ReadGevInterfaceInfoList(IFeatureControl& control) = 0;
    virtual void ClearGevInterfaceInfoList() = 0;
};

typedef std::shared_ptr<ITL> CTLPointer;
