// Access by feature name to one GenICam node map, with feature-change callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GenApi {
class INode;
}

// WalkSelector takes Max as the last valid selector index, so a Max of 2 means the three indices
// 0, 1 and 2.
struct INT_RANGE {
    int64_t Min = 0;
    int64_t Max = 0;
    int64_t Inc = 0;
    uint8_t Reserved[32] = {};
};

// Inc starts at 0 with IncValid false, so a reader has to look at IncValid before using Inc as a
// step.
struct FLOAT_RANGE {
    double Min = 0;
    double Max = 0;
    double Inc = 0;
    std::string Unit;
    bool IncValid = false;
    uint8_t Reserved[32] = {};
};

struct ENUM_DESCRIPTION {
    int64_t Value = 0;
    std::string Symbolic;
    int32_t Reserved[8] = {};
};

// Implemented by the caller; the feature control keeps its own clone.
class IFeatureCallback {
public:
    virtual ~IFeatureCallback() = default;
    // Called with the registered node on the thread that changed it.
    virtual void OnFeature(GenApi::INode* node) = 0;
    // The clone is a separate object, so whatever OnFeature needs has to be carried along in the
    // copy.
    virtual IFeatureCallback* Clone() const = 0;
    // A kept clone has another address than the object it came from, so equality has to be judged
    // by content, not by pointer.
    virtual bool IsEqual(const IFeatureCallback* other) const = 0;
};

// What a registration hands back; the caller keeps it only to unregister.
class IFeatureCallbackHandle {
public:
    virtual ~IFeatureCallbackHandle() = default;
};

// The readers in TLClassInfo count on a failure arriving as a std::exception: ReadGuarded and
// WalkSelector catch nothing else, so another exception type would escape them.
class IFeatureControl {
public:
    virtual ~IFeatureControl() = default;
    virtual std::string GetFeatureDisplayName(const std::string& name) = 0;
    virtual bool HasFeature(const std::string& name) = 0;
    virtual bool IsImplemented(const std::string& name) = 0;
    virtual bool IsReadable(const std::string& name) = 0;
    virtual bool IsWritable(const std::string& name) = 0;
    virtual INT_RANGE DoGetIntRange(const std::string& name) = 0;
    // A value of -1 read through ReadIntFeature becomes 18446744073709551615, as that helper casts
    // the signed result to uint64_t.
    virtual int64_t DoGetInt(const std::string& name) = 0;
    // Setting a selector feature changes what later reads on the same control refer to, so a
    // selector write and its reads belong together with no other selector write in between.
    virtual void DoSetInt(const std::string& name, int64_t value) = 0;
    virtual FLOAT_RANGE DoGetFloatRange(const std::string& name) = 0;
    virtual double DoGetFloat(const std::string& name) = 0;
    virtual void DoSetFloat(const std::string& name, double value) = 0;
    virtual uint32_t DoGetEnumEntryNums(const std::string& name) = 0;
    virtual void DoGetEnumDescription(const std::string& name, std::vector<ENUM_DESCRIPTION>& entries) = 0;
    virtual int64_t DoGetEnum(const std::string& name) = 0;
    virtual void DoSetEnum(const std::string& name, int64_t value) = 0;
    virtual int64_t DoGetEnumEntryValue(const std::string& name, const std::string& entryName) = 0;
    virtual bool DoGetBool(const std::string& name) = 0;
    virtual void DoSetBool(const std::string& name, bool value) = 0;
    virtual int64_t DoGetMaxStringLength(const std::string& name) = 0;
    virtual std::string DoGetString(const std::string& name) = 0;
    virtual void DoSetString(const std::string& name, const std::string& value) = 0;
    virtual int64_t DoGetBufferLength(const std::string& name) = 0;
    virtual void DoGetBuffer(const std::string& name, int64_t size, uint8_t* buffer) = 0;
    virtual void DoSetBuffer(const std::string& name, int64_t size, const uint8_t* buffer) = 0;
    virtual void DoSendCommand(const std::string& name) = 0;
    virtual IFeatureCallbackHandle* RegisterFeatureCallback(const std::string& name, IFeatureCallback* callback) = 0;
    virtual void UnregisterFeatureCallback(IFeatureCallbackHandle* handle) = 0;
    virtual void UnregisterAllFeatureCallbacks() = 0;
};
