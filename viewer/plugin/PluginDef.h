// The binary contract between the viewer and its plug-ins (".plx" shared libraries). The viewer
// and every plug-in compile this header; the records keep their sizes and offsets whatever
// compiler builds either side, which the static_asserts below hold.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>

#include <gentl/GenTL.h>

class QWidget;

#define ZV_PLUGIN_EXPORT __attribute__((visibility("default")))

enum PLUGIN_MSG_TYPE {
    PLUGIN_MSG_SHOW_GUI = 1,
    PLUGIN_MSG_HIDE_GUI = 2,
    PLUGIN_MSG_START_ACQ = 3,
    PLUGIN_MSG_STOP_ACQ = 4,
    PLUGIN_MSG_ENABLED = 5,
    PLUGIN_MSG_DISABLED = 6,
    PLUGIN_MSG_GUI_HIDDEN = 1001,
    PLUGIN_MSG_GUI_SHOWN = 1002,
};

enum PLUGIN_PROCESS_STAGE {
    PLUGIN_STAGE_RAW = 1,
    PLUGIN_STAGE_RAW2RGB = 2,
    PLUGIN_STAGE_RGB = 3,
};

enum PLUGIN_RESULT {
    PLUGIN_SUCCESS = 0,
    PLUGIN_ERR_GENERAL = -1,
    PLUGIN_ERR_OUT_OF_MEMORY = -2,
    PLUGIN_ERR_INVALID_PARAM = -3,
};

// Major number in the upper 16 bits, minor in the lower; compared unsigned.
constexpr uint32_t PLUGIN_SPEC_VERSION = 0x10000u;

// Text of a result code as plug-ins answer GetErrorString; empty for any other code.
inline const char* PluginResultText(int32_t code)
{
    switch (code) {
    case PLUGIN_SUCCESS: return "success";
    case PLUGIN_ERR_GENERAL: return "General Error";
    case PLUGIN_ERR_OUT_OF_MEMORY: return "Out of memory";
    case PLUGIN_ERR_INVALID_PARAM: return "Invalid input param";
    default: return "";
    }
}

#pragma pack(push, 4)

struct PLUGIN_IMAGE_INFO {
    int32_t Reserved0;
    int32_t PixelFormat;
    int32_t Width;
    int32_t Height;
    int32_t ImageSize;
    void* ImageBuffer;
    uint8_t Reserved[64];
};

struct PLUGIN_MSG {
    int32_t MsgType;
    PLUGIN_IMAGE_INFO RawImageInfo;
    PLUGIN_IMAGE_INFO RGBImageInfo;
    uint8_t Reserved[64];
};

struct PLUGIN_PROCESS_RESULT {
    int32_t Reserved0;
    bool OutputValid;
    uint8_t Padding[3];
    uint8_t Reserved[64];
};

// Four parts of a dotted version, the first in the lowest 16 bits.
struct PLUGIN_FILE_VERSION {
    uint16_t Major;
    uint16_t Minor;
    uint16_t Build;
    uint16_t Revision;
};

struct PLUGIN_INIT_PARAM {
    void* TLNodeMap;
    void* InterfaceNodeMap;
    void* DeviceNodeMap;
    void* DataStreamNodeMap;
    void* RemoteDeviceNodeMap;
    PORT_HANDLE RemotePortHandle;
    uint8_t Reserved1[24];
    bool IsGevDevice;
    uint8_t Reserved2[3];
    PGCReadPort GCReadPort;
    PGCWritePort GCWritePort;
    PGCReadPortStacked GCReadPortStacked;
    PGCWritePortStacked GCWritePortStacked;
    PGCGetLastError GCGetLastError;
    int32_t Language;
    QWidget* Parent;
    uint8_t Reserved3[56];
};

#pragma pack(pop)

static_assert(sizeof(void*) == 8, "the plug-in records are laid out for 64-bit pointers");
static_assert(sizeof(PLUGIN_IMAGE_INFO) == 92, "PLUGIN_IMAGE_INFO size");
static_assert(offsetof(PLUGIN_IMAGE_INFO, PixelFormat) == 4 && offsetof(PLUGIN_IMAGE_INFO, Width) == 8 &&
                  offsetof(PLUGIN_IMAGE_INFO, Height) == 12 && offsetof(PLUGIN_IMAGE_INFO, ImageSize) == 16 &&
                  offsetof(PLUGIN_IMAGE_INFO, ImageBuffer) == 20 && offsetof(PLUGIN_IMAGE_INFO, Reserved) == 28,
              "PLUGIN_IMAGE_INFO offsets");
static_assert(sizeof(PLUGIN_MSG) == 252, "PLUGIN_MSG size");
static_assert(offsetof(PLUGIN_MSG, RawImageInfo) == 4 && offsetof(PLUGIN_MSG, RGBImageInfo) == 96 &&
                  offsetof(PLUGIN_MSG, Reserved) == 188,
              "PLUGIN_MSG offsets");
static_assert(sizeof(PLUGIN_PROCESS_RESULT) == 72, "PLUGIN_PROCESS_RESULT size");
static_assert(offsetof(PLUGIN_PROCESS_RESULT, OutputValid) == 4 && offsetof(PLUGIN_PROCESS_RESULT, Reserved) == 8,
              "PLUGIN_PROCESS_RESULT offsets");
static_assert(sizeof(PLUGIN_FILE_VERSION) == 8 && offsetof(PLUGIN_FILE_VERSION, Major) == 0 &&
                  offsetof(PLUGIN_FILE_VERSION, Revision) == 6,
              "PLUGIN_FILE_VERSION layout");
static_assert(sizeof(PLUGIN_INIT_PARAM) == 184, "PLUGIN_INIT_PARAM size");
static_assert(offsetof(PLUGIN_INIT_PARAM, TLNodeMap) == 0 && offsetof(PLUGIN_INIT_PARAM, InterfaceNodeMap) == 8 &&
                  offsetof(PLUGIN_INIT_PARAM, DeviceNodeMap) == 16 &&
                  offsetof(PLUGIN_INIT_PARAM, DataStreamNodeMap) == 24 &&
                  offsetof(PLUGIN_INIT_PARAM, RemoteDeviceNodeMap) == 32 &&
                  offsetof(PLUGIN_INIT_PARAM, RemotePortHandle) == 40 &&
                  offsetof(PLUGIN_INIT_PARAM, IsGevDevice) == 72 && offsetof(PLUGIN_INIT_PARAM, GCReadPort) == 76 &&
                  offsetof(PLUGIN_INIT_PARAM, GCWritePort) == 84 &&
                  offsetof(PLUGIN_INIT_PARAM, GCReadPortStacked) == 92 &&
                  offsetof(PLUGIN_INIT_PARAM, GCWritePortStacked) == 100 &&
                  offsetof(PLUGIN_INIT_PARAM, GCGetLastError) == 108 && offsetof(PLUGIN_INIT_PARAM, Language) == 116 &&
                  offsetof(PLUGIN_INIT_PARAM, Parent) == 120 && offsetof(PLUGIN_INIT_PARAM, Reserved3) == 128,
              "PLUGIN_INIT_PARAM offsets");

// Every plug-in object implements this interface. Its meta-object and type information live once
// in libZvPlugin.so, which the viewer and the plug-ins link, so that qobject_cast on a signal's
// sender recognises an object made inside a plug-in module. Texts returned are UTF-8.
class ZV_PLUGIN_EXPORT IPlugin : public QObject {
    Q_OBJECT
public:
    IPlugin();
    ~IPlugin() override;

signals:
    void SigPluginMsg(const PLUGIN_MSG& msg);

public slots:
    virtual void SlotProcessDemoMsg(const PLUGIN_MSG& msg) = 0;

public:
    virtual const char* GetPluginID() = 0;
    virtual const char* GetPluginName() = 0;
    virtual const char* GetDisplayName() = 0;
    virtual const char* GetDescription() = 0;
    virtual uint32_t GetSpecVersion() = 0;
    virtual PLUGIN_FILE_VERSION GetFileVersion() = 0;
    virtual bool HasGUI() = 0;
    virtual bool IsGUIVisible() = 0;
    virtual bool IsGUIHidden() = 0;
    virtual const char* GetErrorString(int32_t code) = 0;
    virtual int32_t Initialize(const PLUGIN_INIT_PARAM* param) = 0;
    virtual void Uninitialize() = 0;
    virtual int32_t ProcessImage(const PLUGIN_IMAGE_INFO* in, PLUGIN_IMAGE_INFO* out, int32_t stage,
                                 PLUGIN_PROCESS_RESULT* result) = 0;
};

typedef IPlugin* (*PCreatePluginObject)();
typedef void (*PDestoryPluginObject)(IPlugin* plugin);

// The two exports of every plug-in module; each plug-in defines them with ZV_PLUGIN_EXPORT.
extern "C" {
ZV_PLUGIN_EXPORT IPlugin* CreatePluginObject();
ZV_PLUGIN_EXPORT void DestoryPluginObject(IPlugin* plugin);
}
