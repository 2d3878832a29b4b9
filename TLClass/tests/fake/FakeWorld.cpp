// The fake producer's module tree: a transport layer with scripted interfaces, each listing
// scripted cameras (USB or GigE records), devices with remote ports and stream IDs, and events
// (device loss 1000 and camera events) that tests fire.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeModuleDescription.h"
#include "FakeProducerControl.h"
#include "FakeProducerState.h"

// Serves a GenTL module tree from memory and lets tests change it through the FakeTL_ functions.
// Both sides work on g_World under g_Lock, and the handles given out are the addresses of list
// nodes inside it. A change made by a test usually stays pending until the consumer's next update
// call copies it into a Listed snapshot, which index and count queries then read. Events go
// through a queue per registration, and g_Changed wakes the thread waiting in EventGetData. Stream
// data needs an open stream, announced and queued buffers and a started acquisition before
// FakeTL_FillBuffer can deliver it. Reset destroys the nodes, so it must run when no call is in
// progress and no old handle will be used again.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Must stay at or above kImageSize, so that ReadPort can tell description text from registers by
// address alone.
const uint64_t kXmlAddress = 0x10000;
// Size of the register image built for each read, and also the limit for write addresses. Each
// fixed offset used below, plus its width, has to fit under it.
const size_t kImageSize = 0x400;
const uint64_t kCameraMacAddress = 0x170;  // GevDeviceMACAddress of the selected camera
// What every camera's PayloadSize reads; the acquisition commands read back 0, done at once.
const uint32_t kPayloadSize = 64;

// Base of everything that can be read or written as a port. It holds only what was written; values
// never written come from the fill functions or from fallbacks. Handles arrive as void* and are
// cast straight to MODULE*, so this base must stay at the very start of each derived type.
struct MODULE {
    std::map<uint64_t, uint32_t> Registers;
};

// One camera record. IP is in host byte order, and 0 means that none was given.
struct CAMERA {
    std::string ID;
    uint32_t IP = 0;
};

// World is what the test put on the wire and Listed is what the last discovery found; Refresh
// copies the first to the second. Removing an interface only clears InWorld, so its handle,
// options, registers and counters survive until Reset.
struct INTERFACE : MODULE {
    std::string ID;
    std::string TLType;
    uint32_t IP = 0;
    bool InWorld = true;
    std::vector<CAMERA> World;
    std::vector<CAMERA> Listed;
    bool Silent = false;
    uint32_t DelayMs = 0;
    int32_t InfoCount = -1;  // records the selector walks reach; -1: one per listed camera
    bool MacUnreadable = false;  // reads of the selected camera's MAC address fail
    // Counts stop commands over the interface's whole life; discovery never resets it.
    uint32_t StopCount = 0;
    // Set by a write to 0x4C and cleared when a discovery starts, so a stop sent before that start
    // has no effect on it.
    bool StopRequested = false;
    bool Held = false;  // a hung discovery: time-out and stop requests are ignored until released
};

// One opened device. Remote has a register map of its own, so writes to the device handle and to
// its remote port never mix.
struct DEVICE : MODULE {
    INTERFACE* Parent = nullptr;
    std::string ID;
    MODULE Remote;
};

// One announced buffer. Base is the caller's memory and is never freed here. The first three
// fields are filled by position in DSAnnounceBuffer, so their order matters.
struct BUFFER {
    uint8_t* Base;
    size_t Size;
    void* Private;
    size_t Filled = 0;
    uint64_t FrameID = 0;
    bool Incomplete = false;
    // False makes the filled size and the frame ID unavailable, as if the producer did not report
    // them.
    bool Reported = true;
};

// A data stream: announced buffers, the input pool in queue order, and what DSGetInfo answers.
struct STREAM : MODULE {
    bool Open = true;
    bool Acquiring = false;
    // A list, because the node addresses are the buffer handles and Input points at the same
    // nodes.
    std::list<BUFFER> Buffers;
    std::deque<BUFFER*> Input;
    uint64_t FrameCount = 0;
};

// One registration. GCRegisterEvent fills the fields by position, so a new field must go at the
// end or be added there too. Alive turns false on unregistering, but the node stays because a
// waiting thread may still be looking at it.
struct EVENT {
    void* Source;
    int32_t Type;
    std::deque<std::vector<uint8_t>> Queue;
    bool Killed = false;
    bool Alive = true;
};

// The whole scripted state. Interfaces, devices, events and streams are kept in lists because
// growing a list never moves its nodes, which keeps handles valid; a vector would break them.
struct WORLD {
    MODULE TL;
    std::string TLType = "Mixed";
    int32_t InterfaceInfoCount = -1;  // records the InterfaceSelector walk reaches; -1: one per interface
    std::list<INTERFACE> Interfaces;
    // The interfaces found by the last TLUpdateInterfaceList, in index order. It points into
    // Interfaces and owns nothing.
    std::vector<INTERFACE*> Listed;
    std::list<DEVICE> Devices;
    std::list<EVENT> Events;
    uint32_t StreamCount = 1;
    bool OfflineEventSupported = true;
    std::list<STREAM> Streams;
    // What every buffer reports as its chunks.
    std::vector<SINGLE_CHUNK_DATA> ChunkLayout;
    // STREAM_INFO command -> value; commands not listed are not served.
    std::map<int32_t, uint64_t> StreamInfo;
    // The vendor buffer record: 0 not served, 1 served, 2 another producer's answer to its number,
    // 3 served and also sent along with new-buffer events whose caller asks for it.
    int32_t BufferRecord = 0;
};

// Guards g_World. It is not recursive: the helpers in this unnamed namespace take no lock and
// expect the caller to hold it, so they must not call functions that lock it themselves, such as
// FakeWorld::IsModule.
std::mutex g_Lock;
// Notified when an event is queued, killed or unregistered. Discovery does not use it and polls
// instead.
std::condition_variable g_Changed;
WORLD g_World;

// Compares addresses without dereferencing the handle, so a stale or foreign pointer simply gives
// false. Closed streams and devices still count as known because their nodes remain; buffers and
// events are not modules.
bool IsKnown(void* handle) {
    if (handle == &g_World.TL) {
        return true;
    }
    for (INTERFACE& item : g_World.Interfaces) {
        if (handle == &item) {
            return true;
        }
    }
    for (DEVICE& device : g_World.Devices) {
        if (handle == &device || handle == &device.Remote) {
            return true;
        }
    }
    for (STREAM& stream : g_World.Streams) {
        if (handle == &stream) {
            return true;
        }
    }
    return false;
}

// Unlike IsKnown this refuses closed streams, which is how calls made after DSClose fail.
STREAM* FindStream(void* handle) {
    for (STREAM& stream : g_World.Streams) {
        if (handle == &stream && stream.Open) {
            return &stream;
        }
    }
    return nullptr;
}

// Looks only in the given stream, so a buffer announced on another one is not found.
BUFFER* FindBuffer(STREAM& stream, void* handle) {
    for (BUFFER& buffer : stream.Buffers) {
        if (handle == &buffer) {
            return &buffer;
        }
    }
    return nullptr;
}

// Walks from the newest stream back. The test controls carry no stream handle and act on this one;
// once it is closed they fall back to the stream opened before it.
STREAM* LastOpenStream() {
    for (auto it = g_World.Streams.rbegin(); it != g_World.Streams.rend(); ++it) {
        if (it->Open) {
            return &*it;
        }
    }
    return nullptr;
}

INTERFACE* FindInterface(void* handle) {
    for (INTERFACE& item : g_World.Interfaces) {
        if (handle == &item) {
            return &item;
        }
    }
    return nullptr;
}

// Finds interfaces that were taken out of the world as well; only Listed tells what the consumer
// can currently enumerate.
INTERFACE* FindInterfaceByID(const std::string& id) {
    for (INTERFACE& item : g_World.Interfaces) {
        if (item.ID == id) {
            return &item;
        }
    }
    return nullptr;
}

DEVICE* FindDevice(void* handle) {
    for (DEVICE& device : g_World.Devices) {
        if (handle == &device) {
            return &device;
        }
    }
    return nullptr;
}

// An unregistered event is still in the list but is not returned, so its handle becomes invalid at
// once.
EVENT* FindEvent(void* handle) {
    for (EVENT& event : g_World.Events) {
        if (handle == &event && event.Alive) {
            return &event;
        }
    }
    return nullptr;
}

// Serves the usual two calls: a null buffer asks for the size, a second call fetches the text.
// Sizes include the terminating zero, so "cam1" needs 5 bytes. A short buffer is refused without
// writing anything, and on success the size is set to the bytes written.
GC_ERROR CopyText(const std::string& text, void* buffer, size_t* size) {
    if (!size) {
        return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "no size");
    }
    if (!buffer) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1) {
        return FakeTL::Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

// Numbers have no size query: a null or short buffer is an error. T decides how many bytes are
// written and type is only the label returned, so the two must agree at each call.
template <typename T>
GC_ERROR CopyNumber(T value, INFO_DATATYPE type, INFO_DATATYPE* piType, void* buffer, size_t* size) {
    if (!size || !buffer || *size < sizeof(T)) {
        return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "number needs a buffer");
    }
    if (piType) {
        *piType = type;
    }
    std::memcpy(buffer, &value, sizeof(T));
    *size = sizeof(T);
    return GC_ERR_SUCCESS;
}

uint32_t ParseIP(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
}

// Copies in the machine's own byte order and without a range check; address plus 4 must lie inside
// the image.
void Put32(std::vector<uint8_t>& image, uint64_t address, uint32_t value) { std::memcpy(&image[address], &value, 4); }
void Put64(std::vector<uint8_t>& image, uint64_t address, uint64_t value) { std::memcpy(&image[address], &value, 8); }
// Copies at most 31 characters and no terminator. The image starts out zeroed and text slots are
// 32 bytes apart or more, so the last byte of a slot stays zero and ends the string.
void PutText(std::vector<uint8_t>& image, uint64_t address, const std::string& text) {
    std::memcpy(&image[address], text.c_str(), std::min<size_t>(text.size(), 31));
}

// Uses find rather than operator[], so reading never creates an entry and an unwritten register
// stays distinguishable from one written with 0.
uint32_t Register(const MODULE& module, uint64_t address, uint32_t fallback = 0) {
    const auto found = module.Registers.find(address);
    return found == module.Registers.end() ? fallback : found->second;
}

// Builds the transport layer's registers. The value last written to 0x0 selects which listed
// interface fills the record from 0x20 on; a selection past the list leaves that record zero.
void FillTL(std::vector<uint8_t>& image) {
    const uint32_t selected = Register(g_World.TL, 0x0);
    // A scripted count may differ from the real list. With 5 scripted and 2 listed, 0x4 reads 4,
    // and indexes 2 to 4 select records that are all zero.
    const int32_t records =
        g_World.InterfaceInfoCount >= 0 ? g_World.InterfaceInfoCount : static_cast<int32_t>(g_World.Listed.size());
    // The register holds the highest index, not the count: 3 records give 2. An empty list gives
    // 0xFFFFFFFF, which is -1 when read as signed.
    Put32(image, 0x4, static_cast<uint32_t>(records - 1));
    Put32(image, 0x8, 2);
    Put32(image, 0xC, 1);
    if (selected < g_World.Listed.size()) {
        const INTERFACE& item = *g_World.Listed[selected];
        Put32(image, 0x20, item.IP);
        Put32(image, 0x24, 0xFFFFFF00u);
        Put32(image, 0x28, (item.IP & 0xFFFFFF00u) | 1u);
        // Adding the index gives each listed interface its own value, for example 0x00AA00000001
        // for index 1.
        Put64(image, 0x30, 0x00AA00000000ull + selected);
    }
}

// Builds an interface's registers: its own data always, and the camera record selected through
// 0x40 only when that index is listed. It reads Listed, not World, so a camera shows up here only
// after a refresh.
void FillInterface(const INTERFACE& item, std::vector<uint8_t>& image) {
    const uint32_t selected = Register(item, 0x40);
    const int32_t records = item.InfoCount >= 0 ? item.InfoCount : static_cast<int32_t>(item.Listed.size());
    Put32(image, 0x44, static_cast<uint32_t>(records - 1));
    // Echoes the last value written, or 0.
    Put32(image, 0x48, Register(item, 0x48));
    Put32(image, 0x180, item.IP);
    Put32(image, 0x184, 0xFFFFFF00u);
    Put32(image, 0x188, (item.IP & 0xFFFFFF00u) | 1u);
    Put64(image, 0x30, 0x00BB00000000ull + item.IP);
    PutText(image, 0x1A0, "Fake interface " + item.ID);
    if (selected < item.Listed.size()) {
        const CAMERA& camera = item.Listed[selected];
        PutText(image, 0x100, "SN-" + camera.ID);
        PutText(image, 0x120, "1.0");
        PutText(image, 0x140, "user-" + camera.ID);
        Put32(image, 0x160, camera.IP);
        Put32(image, 0x164, 0xFFFFFF00u);
        Put32(image, 0x168, (camera.IP & 0xFFFFFF00u) | 1u);
        // Based on the camera's IP as well, so cameras listed without an address share one value.
        Put64(image, kCameraMacAddress, 0x00CC00000000ull + camera.IP);
    }
}

// Builds the registers afresh for each read, so a read always sees the latest selector, lists and
// written values. The handle must already be known to be a module, since it is cast without a
// check.
std::vector<uint8_t> Image(void* module) {
    std::vector<uint8_t> image(kImageSize, 0);
    if (module == &g_World.TL) {
        FillTL(image);
    } else if (INTERFACE* item = FindInterface(module)) {
        FillInterface(*item, image);
    }
    // These registers exist on every kind of module and keep what was written to them; the last
    // argument is the value read before the first write. A register neither placed here nor by the
    // fill functions reads 0 even after a write, which is why commands read back as done.
    Put32(image, 0x200, Register(*static_cast<MODULE*>(module), 0x200, 640));
    Put32(image, 0x204, Register(*static_cast<MODULE*>(module), 0x204));
    Put32(image, 0x208, Register(*static_cast<MODULE*>(module), 0x208, 0xC0A80A01));
    Put32(image, 0x20C, Register(*static_cast<MODULE*>(module), 0x20C, 0xFFFFFF00));
    Put32(image, 0x210, Register(*static_cast<MODULE*>(module), 0x210, 0xC0A80AFE));
    // Set from the constant, so writes to 0x214 are accepted but do not change what is read.
    Put32(image, 0x214, kPayloadSize);
    return image;
}

// The producer's listed cameras become what the world holds; true when the IDs changed.
bool Refresh(INTERFACE& item) {
    // The size is compared first, which keeps both indexes in the loop valid. IDs are then
    // compared in order: swapping cam1 and cam2 counts as a change, while a new IP on the same ID
    // does not, although the copy below still takes it over.
    bool changed = item.Listed.size() != item.World.size();
    for (size_t i = 0; !changed && i < item.World.size(); ++i) {
        changed = item.Listed[i].ID != item.World[i].ID;
    }
    item.Listed = item.World;
    return changed;
}

}  // namespace

namespace FakeWorld {

// Destroys the nodes behind all handles except the transport layer's, which is reset in place. No
// thread may be inside EventGetData or IFUpdateDeviceList, as both hold a node pointer while the
// lock is released. Each field of WORLD needs a line here, or its value leaks into the next test.
void Reset() {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_World.TL = MODULE();
    g_World.TLType = "Mixed";
    g_World.InterfaceInfoCount = -1;
    g_World.Interfaces.clear();
    g_World.Listed.clear();
    g_World.Devices.clear();
    g_World.Events.clear();
    g_World.StreamCount = 1;
    g_World.OfflineEventSupported = true;
    g_World.Streams.clear();
    g_World.ChunkLayout.clear();
    g_World.StreamInfo.clear();
    g_World.BufferRecord = 0;
}

// Locking front for IsKnown, for callers that do not hold g_Lock.
bool IsModule(void* handle) {
    std::lock_guard<std::mutex> lock(g_Lock);
    return IsKnown(handle);
}

// Gives "Local:FakeModule.xml;address;length". std::hex stays in force for the rest of the stream,
// so the length is hexadecimal too: 256 bytes would appear as 100.
std::string Url() {
    std::ostringstream url;
    url << "Local:FakeModule.xml;" << std::hex << kXmlAddress << ";" << std::strlen(kModuleDescription);
    return url.str();
}

// Serves the description text above kXmlAddress, the same for every module, and registers below
// kImageSize. A request that fits neither range ends in GC_ERR_INVALID_ADDRESS. The handle must be
// a known module.
GC_ERROR ReadPort(void* module, uint64_t address, void* buffer, size_t size) {
    std::lock_guard<std::mutex> lock(g_Lock);
    const size_t xmlSize = std::strlen(kModuleDescription);
    // Testing size against xmlSize first keeps the subtraction from wrapping. For a 1000-byte text
    // and a 16-byte read, the last accepted offset is 984.
    if (address >= kXmlAddress && size <= xmlSize && address - kXmlAddress <= xmlSize - size) {
        std::memcpy(buffer, kModuleDescription + (address - kXmlAddress), size);
        return GC_ERR_SUCCESS;
    }
    const INTERFACE* item = FindInterface(module);
    // Only a read starting exactly at the MAC address fails; the other fields of the selected
    // camera stay readable.
    if (item && item->MacUnreadable && address == kCameraMacAddress) {
        return FakeTL::Fail(GC_ERR_IO, "MAC address not readable");
    }
    const std::vector<uint8_t> image = Image(module);
    // Compares size with the space left instead of adding address and size, which could overflow.
    // Four bytes at 0x3FC are accepted, five are not.
    if (address >= image.size() || size > image.size() - address) {
        return FakeTL::Fail(GC_ERR_INVALID_ADDRESS, "read outside the module registers");
    }
    std::memcpy(buffer, &image[address], size);
    return GC_ERR_SUCCESS;
}

// Takes 4-byte writes only and files the value under its exact address. No register is read-only
// here: a write may succeed and still not show up in a later read, depending on what Image places.
GC_ERROR WritePort(void* module, uint64_t address, const void* buffer, size_t size) {
    std::lock_guard<std::mutex> lock(g_Lock);
    if (size != 4 || address >= kImageSize) {
        return FakeTL::Fail(GC_ERR_INVALID_ADDRESS, "write outside the module registers");
    }
    uint32_t value = 0;
    std::memcpy(&value, buffer, 4);
    INTERFACE* item = FindInterface(module);
    // On an interface 0x4C is a command, not storage. It is counted and flagged for the discovery
    // loop, and nothing is put in Registers. Other modules store the value like any other.
    if (item && address == 0x4C) {
        ++item->StopCount;
        item->StopRequested = true;
        return GC_ERR_SUCCESS;
    }
    static_cast<MODULE*>(module)->Registers[address] = value;
    return GC_ERR_SUCCESS;
}

}  // namespace FakeWorld

// ---- test controls ----

FAKE_EXPORT void FakeTL_SetTLType(const char* type) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_World.TLType = type;
}

// A new interface, or an existing one back in the world; ip may be empty.
FAKE_EXPORT void FakeTL_AddInterface(const char* id, const char* tlType, const char* ip) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // An interface that already exists keeps its node, so handles opened earlier stay valid and
    // its options and cameras are still in place. Only type and IP are replaced. The consumer sees
    // it in the list after the next TLUpdateInterfaceList.
    INTERFACE* item = FindInterfaceByID(id);
    if (!item) {
        g_World.Interfaces.emplace_back();
        item = &g_World.Interfaces.back();
        item->ID = id;
    }
    item->TLType = tlType;
    item->IP = ParseIP(ip);
    item->InWorld = true;
}

// Only clears the flag. The interface stays in the list the consumer sees until the next
// TLUpdateInterfaceList, and open handles go on working after that. An unknown ID is ignored.
FAKE_EXPORT void FakeTL_RemoveInterface(const char* id) {
    std::lock_guard<std::mutex> lock(g_Lock);
    if (INTERFACE* item = FindInterfaceByID(id)) {
        item->InWorld = false;
    }
}

// "cam1,cam2@192.168.1.10": the cameras the interface finds at its next update, in order.
FAKE_EXPORT void FakeTL_SetDevices(const char* interfaceID, const char* cameras) {
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterfaceByID(interfaceID);
    if (!item) {
        return;
    }
    item->World.clear();
    std::istringstream list(cameras);
    for (std::string entry; std::getline(list, entry, ',');) {
        if (entry.empty()) {
            continue;
        }
        CAMERA camera;
        const size_t at = entry.find('@');
        // Without an '@' the position is npos and substr takes the whole entry as the ID.
        camera.ID = entry.substr(0, at);
        camera.IP = at == std::string::npos ? 0 : ParseIP(entry.substr(at + 1));
        item->World.push_back(camera);
    }
    // Listing the cameras right away means the next discovery finds no difference to report.
    // "silent" therefore has to be set before the cameras are changed.
    if (item->Silent) {
        Refresh(*item);
    }
}

// "silent": refreshes its list on its own and reports no change; "delayMs": discovery time,
// cut short by DeviceStopUpdateList; "infoCount": records the selector walks reach; "hold": 1
// makes discovery hang until set to 0 again; "macUnreadable": 1 fails every read of a camera's
// MAC address. A null interface ID: the transport layer's own
// "infoCount", the records its InterfaceSelector walk reaches.
FAKE_EXPORT void FakeTL_SetInterfaceOption(const char* interfaceID, const char* option, int32_t value) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // Has to come before FindInterfaceByID, whose std::string parameter cannot be built from a
    // null pointer. Options other than "infoCount" are ignored for the transport layer.
    if (interfaceID == nullptr) {
        if (std::string(option) == "infoCount") {
            g_World.InterfaceInfoCount = value;
        }
        return;
    }
    INTERFACE* item = FindInterfaceByID(interfaceID);
    if (!item) {
        return;
    }
    // Unknown option names change nothing and raise no error, so a misspelt one goes unnoticed.
    const std::string name = option;
    if (name == "silent") {
        item->Silent = value != 0;
    } else if (name == "delayMs") {
        item->DelayMs = static_cast<uint32_t>(value);
    } else if (name == "infoCount") {
        item->InfoCount = value;
    } else if (name == "hold") {
        item->Held = value != 0;
    } else if (name == "macUnreadable") {
        item->MacUnreadable = value != 0;
    }
}

// Returns 0 both for an unknown interface and for one that was never told to stop.
FAKE_EXPORT uint32_t FakeTL_GetStopCount(const char* interfaceID) {
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterfaceByID(interfaceID);
    return item ? item->StopCount : 0;
}

// Reads the stored map directly, so it also shows written values that a port read does not echo,
// such as the selector at 0x40. It gives -1 for an unknown interface and for a register never
// written; a stored 0xFFFFFFFF looks the same.
FAKE_EXPORT int32_t FakeTL_GetInterfaceRegister(const char* interfaceID, uint64_t address) {
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterfaceByID(interfaceID);
    return item ? static_cast<int32_t>(Register(*item, address, 0xFFFFFFFFu)) : -1;
}

// Affects only the answer of DevGetNumDataStreams; it does not limit which streams can be opened.
FAKE_EXPORT void FakeTL_SetStreamCount(uint32_t count) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_World.StreamCount = count;
}

// Checked when an event is registered, so registrations made earlier stay in place.
FAKE_EXPORT void FakeTL_SetOfflineEventSupported(bool supported) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_World.OfflineEventSupported = supported;
}

// Queues one event on every registered event of the type: eventID and value for camera events.
FAKE_EXPORT void FakeTL_SetChunkLayout(const void* entries, size_t count) {
    std::lock_guard<std::mutex> lock(g_Lock);
    const SINGLE_CHUNK_DATA* first = static_cast<const SINGLE_CHUNK_DATA*>(entries);
    g_World.ChunkLayout.assign(first, first + count);
}

// Queues eight bytes of event ID followed by the value, the layout EventGetDataInfo takes apart: a
// 4-byte value makes a 12-byte entry. The source is not compared, so registrations of this type on
// every module get a copy. Returns how many did; with 0 the event is lost, not kept for later
// registrations.
FAKE_EXPORT uint32_t FakeTL_FireEvent(int32_t type, uint64_t eventID, const void* value, size_t size) {
    std::lock_guard<std::mutex> lock(g_Lock);
    std::vector<uint8_t> data(8 + size);
    std::memcpy(data.data(), &eventID, 8);
    if (size) {
        std::memcpy(data.data() + 8, value, size);
    }
    uint32_t delivered = 0;
    for (EVENT& event : g_World.Events) {
        if (event.Alive && event.Type == type) {
            event.Queue.push_back(data);
            ++delivered;
        }
    }
    g_Changed.notify_all();
    return delivered;
}

// Takes effect for the next query or event fetch, including events already queued, because the
// record is built at fetch time.
FAKE_EXPORT void FakeTL_SetBufferRecord(int32_t mode) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_World.BufferRecord = mode;
}

// A negative value withdraws the command, after which DSGetInfo answers GC_ERR_NOT_IMPLEMENTED; 0
// is a real answer. STREAM_INFO_ID is answered before this table is consulted and cannot be
// overridden.
FAKE_EXPORT void FakeTL_SetStreamInfo(int32_t command, int64_t value) {
    std::lock_guard<std::mutex> lock(g_Lock);
    if (value < 0) {
        g_World.StreamInfo.erase(command);
    } else {
        g_World.StreamInfo[command] = static_cast<uint64_t>(value);
    }
}

// The first buffer of the input pool gets the bytes and goes out through the new-buffer event.
FAKE_EXPORT bool FakeTL_FillBuffer(const void* data, size_t size, uint32_t flags) {
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = LastOpenStream();
    if (!stream || !stream->Acquiring || stream->Input.empty()) {
        return false;
    }
    BUFFER* buffer = stream->Input.front();
    stream->Input.pop_front();
    // Data longer than the buffer is cut off: 100 bytes for a 64-byte buffer leave Filled at 64.
    // The incomplete mark is not derived from this; it comes from the flag alone.
    buffer->Filled = std::min(size, buffer->Size);
    if (buffer->Filled) {
        std::memcpy(buffer->Base, data, buffer->Filled);
    }
    // IDs are counted per stream and start at 1.
    buffer->FrameID = ++stream->FrameCount;
    buffer->Incomplete = (flags & FAKE_FILL_INCOMPLETE) != 0;
    buffer->Reported = (flags & FAKE_FILL_UNREPORTED) == 0;
    // The handle is the node's address. A null user pointer affects this event only;
    // DSGetBufferInfo still answers the pointer given when announcing.
    EVENT_NEW_BUFFER_DATA record = {buffer, (flags & FAKE_FILL_NULL_USER) ? nullptr : buffer->Private};
    std::vector<uint8_t> bytes(sizeof(record));
    std::memcpy(bytes.data(), &record, sizeof(record));
    for (EVENT& event : g_World.Events) {
        // The source is compared here, unlike in FakeTL_FireEvent, so a frame reaches only
        // listeners of its own stream.
        if (event.Alive && event.Source == stream && event.Type == EVENT_NEW_BUFFER) {
            event.Queue.push_back(bytes);
        }
    }
    g_Changed.notify_all();
    return true;
}

// Reports on the newest open stream. "open" gives 0 when there is none, while the other names give
// -1 then, and so does an unknown name.
FAKE_EXPORT int64_t FakeTL_StreamState(const char* what) {
    std::lock_guard<std::mutex> lock(g_Lock);
    const STREAM* stream = LastOpenStream();
    const std::string name = what;
    if (name == "open") {
        return stream ? 1 : 0;
    }
    if (!stream) {
        return -1;
    }
    if (name == "announced") {
        return static_cast<int64_t>(stream->Buffers.size());
    }
    if (name == "queued") {
        return static_cast<int64_t>(stream->Input.size());
    }
    if (name == "acquiring") {
        return stream->Acquiring ? 1 : 0;
    }
    if (name == "locked") {
        // The value last written to this register through the stream's own port, or 0 if none was.
        return Register(*stream, 0x204);
    }
    return -1;
}

// Counts live registrations on all sources together; unregistered ones still in the list are left
// out.
FAKE_EXPORT uint32_t FakeTL_CountRegisteredEvents(int32_t type) {
    std::lock_guard<std::mutex> lock(g_Lock);
    uint32_t count = 0;
    for (const EVENT& event : g_World.Events) {
        count += event.Alive && event.Type == type ? 1 : 0;
    }
    return count;
}

// ---- GenTL ----

extern "C" {

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Each GenTL function here starts this way, before it checks arguments or takes the lock. The
    // call is counted, and a scripted failure returns from the function at once with the world
    // untouched.
    FAKE_SCRIPTED(GCGetInfo);
    // Has to be held before the table is built, because the table copies TLType out of the shared
    // state.
    std::lock_guard<std::mutex> lock(g_Lock);
    const std::map<int32_t, std::string> texts = {{TL_INFO_VENDOR, "Zorvin"}, {TL_INFO_MODEL, "FakeTL"},
                                                  {TL_INFO_VERSION, "1.0"},   {TL_INFO_TLTYPE, g_World.TLType},
                                                  {TL_INFO_NAME, "FakeTL.cti"}, {TL_INFO_PATHNAME, "/fake"},
                                                  {TL_INFO_DISPLAYNAME, "Fake producer"}};
    const auto found = texts.find(iInfoCmd);
    if (found == texts.end()) {
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "not served");
    }
    if (piType) {
        *piType = INFO_DATATYPE_STRING;
    }
    return CopyText(found->second, pBuffer, piSize);
}

// There is one transport layer, so each open returns the same handle. No lock is needed, as only
// the address is taken and it never changes.
GC_API TLOpen(TL_HANDLE* phTL) {
    FAKE_SCRIPTED(TLOpen);
    *phTL = &g_World.TL;
    return GC_ERR_SUCCESS;
}

// Keeps everything as it is; handles and registrations last until Reset.
GC_API TLClose(TL_HANDLE) {
    FAKE_SCRIPTED(TLClose);
    return GC_ERR_SUCCESS;
}

GC_API TLUpdateInterfaceList(TL_HANDLE, bool8_t* pbChanged, uint64_t) {
    FAKE_SCRIPTED(TLUpdateInterfaceList);
    std::lock_guard<std::mutex> lock(g_Lock);
    // Gathers the interfaces still in the world, in the order they were first added. The
    // comparison with the previous list is by node address and position, so an interface removed
    // and added again between two updates counts as unchanged.
    std::vector<INTERFACE*> listed;
    for (INTERFACE& item : g_World.Interfaces) {
        if (item.InWorld) {
            listed.push_back(&item);
        }
    }
    if (pbChanged) {
        *pbChanged = listed != g_World.Listed;
    }
    g_World.Listed = listed;
    return GC_ERR_SUCCESS;
}

// Counts the snapshot of the last update, so it is 0 until TLUpdateInterfaceList has run.
GC_API TLGetNumInterfaces(TL_HANDLE, uint32_t* piNumIfaces) {
    FAKE_SCRIPTED(TLGetNumInterfaces);
    std::lock_guard<std::mutex> lock(g_Lock);
    *piNumIfaces = static_cast<uint32_t>(g_World.Listed.size());
    return GC_ERR_SUCCESS;
}

GC_API TLGetInterfaceID(TL_HANDLE, uint32_t iIndex, char* sID, size_t* piSize) {
    FAKE_SCRIPTED(TLGetInterfaceID);
    std::lock_guard<std::mutex> lock(g_Lock);
    // Checked against the snapshot: an index stays good until the next update, even if the test
    // has removed the interface meanwhile.
    if (iIndex >= g_World.Listed.size()) {
        return FakeTL::Fail(GC_ERR_INVALID_INDEX, "no such interface");
    }
    return CopyText(g_World.Listed[iIndex]->ID, sID, piSize);
}

GC_API TLGetInterfaceInfo(TL_HANDLE, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize) {
    FAKE_SCRIPTED(TLGetInterfaceInfo);
    std::lock_guard<std::mutex> lock(g_Lock);
    // Looked up among all interfaces rather than the listed ones, so one that has left the world
    // still answers.
    const INTERFACE* item = FindInterfaceByID(sIfaceID);
    if (!item) {
        return FakeTL::Fail(GC_ERR_INVALID_ID, "no such interface");
    }
    if (piType) {
        *piType = INFO_DATATYPE_STRING;
    }
    switch (iInfoCmd) {
    case INTERFACE_INFO_ID:
        return CopyText(item->ID, pBuffer, piSize);
    case INTERFACE_INFO_DISPLAYNAME:
        return CopyText("Interface " + item->ID, pBuffer, piSize);
    case INTERFACE_INFO_TLTYPE:
        return CopyText(item->TLType, pBuffer, piSize);
    default:
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "not served");
    }
}

// Opening the same ID twice gives the same handle, and there is no open count.
GC_API TLOpenInterface(TL_HANDLE, const char* sIfaceID, IF_HANDLE* phIface) {
    FAKE_SCRIPTED(TLOpenInterface);
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterfaceByID(sIfaceID);
    if (!item) {
        return FakeTL::Fail(GC_ERR_INVALID_ID, "no such interface");
    }
    *phIface = item;
    return GC_ERR_SUCCESS;
}

GC_API IFClose(IF_HANDLE) {
    FAKE_SCRIPTED(IFClose);
    return GC_ERR_SUCCESS;
}

// Discovery takes the interface's delay, cut short by DeviceStopUpdateList or the time-out.
GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
    FAKE_SCRIPTED(IFUpdateDeviceList);
    std::unique_lock<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterface(hIface);
    if (!item) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such interface");
    }
    // Cleared before the hold loop, not after it: a stop that arrives while discovery hangs is
    // remembered and ends the delay as soon as the hold is released.
    item->StopRequested = false;
    while (item->Held) {
        // The lock is released while sleeping so that another thread can clear Held or write the
        // stop command. The item pointer stays valid meanwhile, since only Reset removes
        // interfaces.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    // Worked out after the hold, so hanging time does not use up the delay. The shorter value
    // wins: a delay of 200 with a time-out of 50 waits 50 ms. Taking the minimum also keeps an
    // infinite time-out from overflowing the clock arithmetic.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min<uint64_t>(item->DelayMs, iTimeout));
    while (!item->StopRequested && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    // Runs however the wait ended: a stopped or timed-out discovery still lists all cameras and
    // returns success. A silent interface takes over the new list but answers "not changed".
    const bool changed = Refresh(*item);
    *pbChanged = changed && !item->Silent;
    return GC_ERR_SUCCESS;
}

// Counts the cameras of the last discovery, not those the test has set since. The scripted
// infoCount does not affect it.
GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
    FAKE_SCRIPTED(IFGetNumDevices);
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterface(hIface);
    if (!item) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such interface");
    }
    *piNumDevices = static_cast<uint32_t>(item->Listed.size());
    return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
    FAKE_SCRIPTED(IFGetDeviceID);
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterface(hIface);
    // A bad handle and a bad index give the same error here, and the handle test must come first
    // because the index test uses the item.
    if (!item || iIndex >= item->Listed.size()) {
        return FakeTL::Fail(GC_ERR_INVALID_INDEX, "no such device");
    }
    return CopyText(item->Listed[iIndex].ID, sIDeviceID, piSize);
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    FAKE_SCRIPTED(IFGetDeviceInfo);
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterface(hIface);
    if (!item) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such interface");
    }
    // The ID is used as given and not looked up in the list, so a camera that has gone, or was
    // never listed, is still described. Only TLTYPE depends on the interface.
    const std::string id = sDeviceID;
    switch (iInfoCmd) {
    case DEVICE_INFO_ID:
        return CopyText(id, pBuffer, piSize);
    case DEVICE_INFO_VENDOR:
        return CopyText("Zorvin", pBuffer, piSize);
    case DEVICE_INFO_MODEL:
        return CopyText("FakeCam", pBuffer, piSize);
    case DEVICE_INFO_TLTYPE:
        return CopyText(item->TLType, pBuffer, piSize);
    case DEVICE_INFO_DISPLAYNAME:
        return CopyText("FakeCam " + id, pBuffer, piSize);
    case DEVICE_INFO_ACCESS_STATUS:
        return CopyNumber<int32_t>(DEVICE_ACCESS_STATUS_READWRITE, INFO_DATATYPE_INT32, piType, pBuffer, piSize);
    default:
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "not served");
    }
}

// Each call makes a new device with empty registers, even for an ID that is already open. Neither
// the ID nor the access flags are checked; tests script a failure instead.
GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS, DEV_HANDLE* phDevice) {
    FAKE_SCRIPTED(IFOpenDevice);
    std::lock_guard<std::mutex> lock(g_Lock);
    INTERFACE* item = FindInterface(hIface);
    if (!item) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such interface");
    }
    g_World.Devices.emplace_back();
    g_World.Devices.back().Parent = item;
    g_World.Devices.back().ID = sDeviceID;
    *phDevice = &g_World.Devices.back();
    return GC_ERR_SUCCESS;
}

// The node remains, so the handle still passes as a module and its registers keep their values
// until Reset.
GC_API DevClose(DEV_HANDLE) {
    FAKE_SCRIPTED(DevClose);
    return GC_ERR_SUCCESS;
}

// The remote port's handle is the address of a member of the device, so it lives exactly as long
// as the device and is the same on each call.
GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
    FAKE_SCRIPTED(DevGetPort);
    std::lock_guard<std::mutex> lock(g_Lock);
    DEVICE* device = FindDevice(hDevice);
    if (!device) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such device");
    }
    *phRemoteDevice = &device->Remote;
    return GC_ERR_SUCCESS;
}

GC_API DevGetNumDataStreams(DEV_HANDLE, uint32_t* piNumDataStreams) {
    FAKE_SCRIPTED(DevGetNumDataStreams);
    std::lock_guard<std::mutex> lock(g_Lock);
    *piNumDataStreams = g_World.StreamCount;
    return GC_ERR_SUCCESS;
}

// Needs no lock because the name is made from the index alone. The index is not compared with the
// stream count.
GC_API DevGetDataStreamID(DEV_HANDLE, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
    FAKE_SCRIPTED(DevGetDataStreamID);
    return CopyText("Stream" + std::to_string(iIndex), sDataStreamID, piSize);
}

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    FAKE_SCRIPTED(GCRegisterEvent);
    std::lock_guard<std::mutex> lock(g_Lock);
    // Lets a test play a producer without device-loss events; other event types register as usual.
    if (iEventID == EVENT_DEVICE_OFFLINE && !g_World.OfflineEventSupported) {
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "no device-loss event");
    }
    // Each registration gets its own queue, so registering the same type twice delivers every
    // matching event twice, once per handle.
    g_World.Events.push_back({hEventSrc, iEventID, {}, false, true});
    *phEvent = &g_World.Events.back();
    return GC_ERR_SUCCESS;
}

// Succeeds even if nothing matched. Matching registrations are marked dead instead of erased,
// because a thread blocked in EventGetData still holds the pointer; the notification then wakes it
// to return GC_ERR_ABORT.
GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
    FAKE_SCRIPTED(GCUnregisterEvent);
    std::lock_guard<std::mutex> lock(g_Lock);
    for (EVENT& event : g_World.Events) {
        if (event.Alive && event.Source == hEventSrc && event.Type == iEventID) {
            event.Alive = false;
        }
    }
    g_Changed.notify_all();
    return GC_ERR_SUCCESS;
}

namespace {
// Declared ahead because EventGetData calls it and its definition needs CopyBufferRecord, which
// comes further down.
void SendRecordAlong(const EVENT& event, void* pBuffer, size_t room, size_t* piSize);
}  // namespace

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    FAKE_SCRIPTED(EventGetData);
    std::unique_lock<std::mutex> lock(g_Lock);
    EVENT* event = FindEvent(hEvent);
    if (!event) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such event");
    }
    // Tested again after each wake-up, since g_Changed is shared by all events and a notification
    // may be meant for another one. The pointer outlives the wait because only Reset removes
    // events.
    auto ready = [event] { return !event->Queue.empty() || event->Killed || !event->Alive; };
    // An infinite time-out gets its own wait without a deadline; as a number of milliseconds it
    // would overflow wait_for.
    if (iTimeout == GENTL_INFINITE) {
        g_Changed.wait(lock, ready);
    } else if (!g_Changed.wait_for(lock, std::chrono::milliseconds(iTimeout), ready)) {
        return FakeTL::Fail(GC_ERR_TIMEOUT, "no event");
    }
    // A kill goes before queued data. With two entries waiting, the killed call returns
    // GC_ERR_ABORT and the next call gets the first entry. Clearing the flag makes one kill end
    // one call, including a kill sent before anyone was waiting.
    if (event->Killed || !event->Alive) {
        event->Killed = false;
        return FakeTL::Fail(GC_ERR_ABORT, "killed");
    }
    const std::vector<uint8_t> data = event->Queue.front();
    // The entry leaves the queue before the caller's buffer is looked at, so a call with a null
    // buffer discards it.
    event->Queue.pop_front();
    if (pBuffer && piSize && *piSize >= data.size()) {
        // The capacity has to be saved now: the next lines overwrite *piSize with the length of
        // the data, and SendRecordAlong must know how much space there really is.
        const size_t room = *piSize;
        std::memcpy(pBuffer, data.data(), data.size());
        *piSize = data.size();
        SendRecordAlong(*event, pBuffer, room, piSize);
    } else if (piSize) {
        *piSize = 0;
    }
    return GC_ERR_SUCCESS;
}

// Works only on the bytes the caller passes in, so it needs neither the event nor the lock. It
// expects the layout of FakeTL_FireEvent: 8 bytes of ID, then the value, so 12 bytes in give a
// 4-byte value.
GC_API EventGetDataInfo(EVENT_HANDLE, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    FAKE_SCRIPTED(EventGetDataInfo);
    if (!pInBuffer || iInSize < 8) {
        return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "no event data");
    }
    const uint8_t* data = static_cast<const uint8_t*>(pInBuffer);
    if (iInfoCmd == EVENT_DATA_NUMID) {
        uint64_t id = 0;
        std::memcpy(&id, data, 8);
        return CopyNumber<uint64_t>(id, INFO_DATATYPE_UINT64, piType, pOutBuffer, piOutSize);
    }
    if (iInfoCmd == EVENT_DATA_VALUE && piOutSize && *piOutSize >= iInSize - 8) {
        std::memcpy(pOutBuffer, data + 8, iInSize - 8);
        *piOutSize = iInSize - 8;
        return GC_ERR_SUCCESS;
    }
    return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "bad event data query");
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize) {
    FAKE_SCRIPTED(EventGetInfo);
    std::lock_guard<std::mutex> lock(g_Lock);
    EVENT* event = FindEvent(hEvent);
    if (!event) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such event");
    }
    switch (iInfoCmd) {
    case EVENT_SIZE_MAX:
        // Room for the 8-byte event ID plus the 56 bytes of value announced below; change the two
        // together.
        return CopyNumber<size_t>(64, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    case EVENT_INFO_DATA_SIZE_MAX:
        return CopyNumber<size_t>(56, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    case EVENT_NUM_IN_QUEUE:
        // The standard's type for the count; a consumer asking with another one is refused.
        if (!piType || *piType != INFO_DATATYPE_UINT64) {
            // Here *piType is also an input: the caller must set it before the call, whereas other
            // queries only write it.
            return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "EVENT_NUM_IN_QUEUE is UINT64");
        }
        return CopyNumber<uint64_t>(event->Queue.size(), INFO_DATATYPE_UINT64, piType, pBuffer, piSize);
    default:
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "not served");
    }
}

// Drops the waiting entries but leaves a pending kill, which still aborts the next EventGetData.
GC_API EventFlush(EVENT_HANDLE hEvent) {
    FAKE_SCRIPTED(EventFlush);
    std::lock_guard<std::mutex> lock(g_Lock);
    if (EVENT* event = FindEvent(hEvent)) {
        event->Queue.clear();
        return GC_ERR_SUCCESS;
    }
    return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such event");
}

// The flag is kept if nobody is waiting, so a kill cannot be missed by a thread just about to call
// EventGetData.
GC_API EventKill(EVENT_HANDLE hEvent) {
    FAKE_SCRIPTED(EventKill);
    std::lock_guard<std::mutex> lock(g_Lock);
    if (EVENT* event = FindEvent(hEvent)) {
        event->Killed = true;
        g_Changed.notify_all();
        return GC_ERR_SUCCESS;
    }
    return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such event");
}

// The ID only has to be non-null. Each call adds a new stream, which then becomes the one the
// stream controls act on.
GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
    FAKE_SCRIPTED(DevOpenDataStream);
    std::lock_guard<std::mutex> lock(g_Lock);
    if (!FindDevice(hDevice) || !sDataStreamID) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such device");
    }
    g_World.Streams.emplace_back();
    *phDataStream = &g_World.Streams.back();
    return GC_ERR_SUCCESS;
}

// Marks the stream closed and keeps the node, so a later call with the old handle gets an error
// instead of touching freed memory.
GC_API DSClose(DS_HANDLE hDataStream) {
    FAKE_SCRIPTED(DSClose);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    if (!stream) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such stream");
    }
    stream->Open = false;
    return GC_ERR_SUCCESS;
}

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize) {
    FAKE_SCRIPTED(DSGetInfo);
    std::lock_guard<std::mutex> lock(g_Lock);
    if (!FindStream(hDataStream)) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such stream");
    }
    if (iInfoCmd == STREAM_INFO_ID) {
        return CopyText("Stream0", pBuffer, piSize);
    }
    // Only commands set through FakeTL_SetStreamInfo are answered, so a test chooses exactly what
    // the producer supports.
    const auto found = g_World.StreamInfo.find(iInfoCmd);
    if (found == g_World.StreamInfo.end()) {
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "not served");
    }
    return CopyNumber<size_t>(found->second, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
}

// The memory stays the caller's and must remain valid until the buffer is revoked, because
// FakeTL_FillBuffer writes into it. Announcing does not queue the buffer; DSQueueBuffer or a flush
// to input does.
GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    FAKE_SCRIPTED(DSAnnounceBuffer);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    if (!stream || !pBuffer || iSize == 0) {
        return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "bad announcement");
    }
    stream->Buffers.push_back({static_cast<uint8_t*>(pBuffer), iSize, pPrivate});
    *phBuffer = &stream->Buffers.back();
    return GC_ERR_SUCCESS;
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
    FAKE_SCRIPTED(DSRevokeBuffer);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    BUFFER* buffer = stream ? FindBuffer(*stream, hBuffer) : nullptr;
    if (!buffer) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such buffer");
    }
    // Both pointers have to be handed back before the removal below destroys the node.
    if (pBuffer) {
        *pBuffer = buffer->Base;
    }
    if (pPrivate) {
        *pPrivate = buffer->Private;
    }
    // The pool goes first: an entry left there would point at a destroyed node and be filled
    // later. Every occurrence is removed, in case the buffer was queued more than once.
    stream->Input.erase(std::remove(stream->Input.begin(), stream->Input.end(), buffer), stream->Input.end());
    stream->Buffers.remove_if([buffer](const BUFFER& item) { return &item == buffer; });
    return GC_ERR_SUCCESS;
}

// Appends at the end, and FakeTL_FillBuffer takes from the front, so buffers are filled in the
// order they were queued. Queuing is allowed before acquisition starts.
GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
    FAKE_SCRIPTED(DSQueueBuffer);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    BUFFER* buffer = stream ? FindBuffer(*stream, hBuffer) : nullptr;
    if (!buffer) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such buffer");
    }
    stream->Input.push_back(buffer);
    return GC_ERR_SUCCESS;
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
    FAKE_SCRIPTED(DSFlushQueue);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    if (!stream) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such stream");
    }
    // Every operation empties the pool. Only ACQ_QUEUE_ALL_TO_INPUT fills it again, with all
    // announced buffers in announcement order: with A, B and C announced and C, A queued, the
    // result is A, B, C. Entries waiting in event queues are not touched.
    stream->Input.clear();
    if (iOperation == ACQ_QUEUE_ALL_TO_INPUT) {
        for (BUFFER& buffer : stream->Buffers) {
            stream->Input.push_back(&buffer);
        }
    }
    return GC_ERR_SUCCESS;
}

// Only opens the gate for FakeTL_FillBuffer. The number of frames is not applied, so acquisition
// runs until it is stopped.
GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS, uint64_t) {
    FAKE_SCRIPTED(DSStartAcquisition);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    if (!stream) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such stream");
    }
    stream->Acquiring = true;
    return GC_ERR_SUCCESS;
}

// Queued buffers and undelivered events stay where they are, so frames filled before the stop can
// still be fetched.
GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS) {
    FAKE_SCRIPTED(DSStopAcquisition);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    if (!stream) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such stream");
    }
    stream->Acquiring = false;
    return GC_ERR_SUCCESS;
}

// The layout is the same for all buffers, so neither handle is checked. A null array asks for the
// count.
GC_API DSGetBufferChunkData(DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
    FAKE_SCRIPTED(DSGetBufferChunkData);
    std::lock_guard<std::mutex> lock(g_Lock);
    if (!piNumChunks) {
        return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "no count");
    }
    if (pChunkData) {
        // Copies no more than the caller has room for, while the count returned is always the full
        // one: room for 2 of 5 entries gives 2 copies and a count of 5.
        const size_t count = std::min(*piNumChunks, g_World.ChunkLayout.size());
        std::copy(g_World.ChunkLayout.begin(), g_World.ChunkLayout.begin() + count, pChunkData);
    }
    *piNumChunks = g_World.ChunkLayout.size();
    return GC_ERR_SUCCESS;
}

namespace {

// The fields a single command answers, as one record; what is not answered stays invalid.
GC_ERROR CopyBufferRecord(const BUFFER& buffer, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    if (g_World.BufferRecord == 0) {
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "not served");
    }
    ZV_BUFFER_RECORD record{};
    if (g_World.BufferRecord == 1 || g_World.BufferRecord == 3) {
        record.Magic = ZV_BUFFER_RECORD_MAGIC;
        record.Size = sizeof(record);
        // Each bit's position is the number of the command that would answer the same field, so
        // those numbers must stay below 32. Fields whose bit is clear are not to be read.
        record.Valid = 1u << BUFFER_INFO_BASE | 1u << BUFFER_INFO_USER_PTR | 1u << BUFFER_INFO_SIZE |
                       1u << BUFFER_INFO_WIDTH | 1u << BUFFER_INFO_IS_INCOMPLETE;
        record.Base = buffer.Base;
        record.UserPointer = buffer.Private;
        record.BufferSize = buffer.Size;
        record.Width = 32;
        record.IsIncomplete = buffer.Incomplete ? 1 : 0;
        // Mirrors DSGetBufferInfo, which answers GC_ERR_NOT_AVAILABLE for these two fields in the
        // same case.
        if (buffer.Reported) {
            record.Valid |= 1u << BUFFER_INFO_SIZE_FILLED | 1u << BUFFER_INFO_FRAMEID;
            record.SizeFilled = buffer.Filled;
            record.FrameID = buffer.FrameID;
        }
    }
    if (!piSize || !pBuffer || *piSize < sizeof(record)) {
        return FakeTL::Fail(GC_ERR_INVALID_PARAMETER, "record needs a buffer");
    }
    if (piType) {
        *piType = INFO_DATATYPE_BUFFER;
    }
    std::memcpy(pBuffer, &record, sizeof(record));
    *piSize = sizeof(record);
    return GC_ERR_SUCCESS;
}

// Adds the buffer record behind a new-buffer event so the consumer saves a query. The caller asks
// for it by presetting the magic and a Size of 0 in its own buffer. Delivery overwrites Size, so
// it has to be set back to 0 before the next fetch.
void SendRecordAlong(const EVENT& event, void* pBuffer, size_t room, size_t* piSize) {
    ZV_NEW_BUFFER_EVENT* out = static_cast<ZV_NEW_BUFFER_EVENT*>(pBuffer);
    // The room test must come before the Record tests, since a plain event buffer ends before that
    // field. The event bytes were copied in just before and do not reach Record, so the caller's
    // preset is still there.
    if (g_World.BufferRecord != 3 || event.Type != EVENT_NEW_BUFFER || room < sizeof(*out) ||
        out->Record.Magic != ZV_BUFFER_RECORD_MAGIC || out->Record.Size != 0) {
        return;
    }
    STREAM* stream = FindStream(event.Source);
    // The buffer may have been revoked or the stream closed since the event was queued. The caller
    // then gets the plain event, with *piSize left at its length.
    BUFFER* buffer = stream ? FindBuffer(*stream, out->Data.BufferHandle) : nullptr;
    size_t size = sizeof(out->Record);
    if (buffer && CopyBufferRecord(*buffer, nullptr, &out->Record, &size) == GC_ERR_SUCCESS) {
        *piSize = sizeof(*out);
    }
}

}  // namespace

// Needs only an open stream and an announced buffer, so it answers before the first fill too, with
// a filled size and frame ID of 0.
GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    FAKE_SCRIPTED(DSGetBufferInfo);
    std::lock_guard<std::mutex> lock(g_Lock);
    STREAM* stream = FindStream(hDataStream);
    BUFFER* buffer = stream ? FindBuffer(*stream, hBuffer) : nullptr;
    if (!buffer) {
        return FakeTL::Fail(GC_ERR_INVALID_HANDLE, "no such buffer");
    }
    switch (iInfoCmd) {
    case BUFFER_INFO_ZV_RECORD:
        return CopyBufferRecord(*buffer, piType, pBuffer, piSize);
    case BUFFER_INFO_BASE:
        return CopyNumber<void*>(buffer->Base, INFO_DATATYPE_PTR, piType, pBuffer, piSize);
    case BUFFER_INFO_USER_PTR:
        return CopyNumber<void*>(buffer->Private, INFO_DATATYPE_PTR, piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE:
        return CopyNumber<size_t>(buffer->Size, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE_FILLED:
        // Reported is set anew on each fill, so the value becomes available again with the next
        // normal frame.
        if (!buffer->Reported) {
            return FakeTL::Fail(GC_ERR_NOT_AVAILABLE, "not available");
        }
        return CopyNumber<size_t>(buffer->Filled, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    case BUFFER_INFO_WIDTH:
        return CopyNumber<size_t>(32, INFO_DATATYPE_SIZET, piType, pBuffer, piSize);
    case BUFFER_INFO_FRAMEID:
        if (!buffer->Reported) {
            return FakeTL::Fail(GC_ERR_NOT_AVAILABLE, "not available");
        }
        return CopyNumber<uint64_t>(buffer->FrameID, INFO_DATATYPE_UINT64, piType, pBuffer, piSize);
    case BUFFER_INFO_IS_INCOMPLETE:
        return CopyNumber<bool8_t>(buffer->Incomplete ? 1 : 0, INFO_DATATYPE_BOOL8, piType, pBuffer, piSize);
    default:
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "not served");
    }
}

}  // extern "C"
