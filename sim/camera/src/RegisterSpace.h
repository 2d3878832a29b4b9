// The feature registers behind the description: storage, write validation and the
// values that follow from others. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CameraSettings.h"
#include "sim/SimCamera.h"

namespace ZvSim {

// What a successful write asks the camera to do beyond storing values.
enum WRITE_EFFECT : uint32_t {
    EFFECT_ACQUISITION_START = 1u << 0,
    EFFECT_ACQUISITION_STOP = 1u << 1,
    EFFECT_TRIGGER = 1u << 2,
    EFFECT_DEVICE_RESET = 1u << 3,
};

class CRegisterSpace {
public:
    explicit CRegisterSpace(const CAMERA_IDENTITY& identity);

    // offset is relative to the feature base; results are ACCESS_STATUS values.
    int Read(uint64_t offset, void* data, size_t size) const;
    int Write(uint64_t offset, const void* data, size_t size, uint32_t& effects);

    CAMERA_SETTINGS Settings() const;
    uint64_t PayloadSize() const;
    uint32_t Value(uint32_t offset) const;  // a 32-bit register

    void SetAcquisitionActive(bool active);
    std::string UserDefinedName() const;
    void SetUserDefinedName(const std::string& name);

    // Factory values, then the UserSetDefault set; user sets and the user name survive.
    void PowerOn();

    enum class FIELD_KIND { ReadOnly, ReadWrite, Command, UserString, Lut };
    struct FIELD {
        uint32_t Offset;
        uint32_t Length;
        FIELD_KIND Kind;
    };

private:
    struct USER_SET {
        std::vector<uint8_t> Bytes;
        uint32_t ChunkMask = 0;
        uint32_t EventMask = 0;
    };

    static const FIELD* __FindField(uint64_t offset);
    int __WriteFields(uint32_t offset, const uint8_t* data, uint32_t size, uint32_t& effects);
    int __WriteField(const FIELD& field, uint32_t offset, const uint8_t* data, uint32_t length,
                     uint32_t& effects);
    int __WriteSetting(uint32_t offset, const uint8_t* data);
    int __ValidateSetting(uint32_t offset, const uint8_t* data) const;
    void __StoreSetting(uint32_t offset, const uint8_t* data);
    int __Execute(uint32_t offset, uint32_t& effects);
    int __WriteLut(uint32_t offset, const uint8_t* data, uint32_t length);
    bool __IsPayloadLocked() const;
    void __FactoryDefaults();
    void __StoreString(uint32_t offset, const std::string& text);
    uint32_t __Word(uint32_t offset) const;
    void __SetWord(uint32_t offset, uint32_t value);
    void __Recompute();
    USER_SET __Capture() const;
    void __Apply(const USER_SET& set);

    const CAMERA_IDENTITY m_identity;
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    uint32_t m_chunkMask = 0;
    uint32_t m_eventMask = 0;
    uint32_t m_userSetDefault = 0;
    std::vector<USER_SET> m_userSets;  // index 0 holds the factory values
    mutable std::shared_ptr<const LUT_TABLE> m_lut;  // rebuilt after a table change
};

}  // namespace ZvSim
