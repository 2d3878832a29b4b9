#include "UsbfsTestbed.h"

#include <errno.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

using BYTES = std::vector<uint8_t>;
constexpr uint8_t TEST_BUS = 2;

BYTES Descriptor(ZvSim::CU3VSimDevice& camera, uint8_t type) {
    const uint8_t setup[8] = {0x80, 6, 0, type, 0, 0, 0xFF, 0xFF};
    BYTES bytes(0xFFFF);
    uint32_t received = 0;
    if (camera.ControlTransfer(setup, bytes.data(), 0xFFFF, &received) != ZvSim::USB_OK)
        throw std::runtime_error("descriptor not readable");
    bytes.resize(received);
    return bytes;
}

std::string Hex(const BYTES& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        text += pair;
    }
    return text;
}

int UrbStatus(uint32_t status) {
    switch (status) {
        case ZvSim::USB_OK: return 0;
        case ZvSim::USB_ABORTED: return -ENOENT;
        case ZvSim::USB_STALL: return -EPIPE;
        case ZvSim::USB_TIMEOUT: return -ETIMEDOUT;
        case ZvSim::USB_NOT_CONNECTED: return -ESHUTDOWN;
        default: return -EPROTO;
    }
}

// One device node: its usbfs requests go to one camera.
class CNodeBridge {
public:
    explicit CNodeBridge(std::shared_ptr<ZvSim::CU3VSimDevice> camera) : m_camera(std::move(camera)) {
        m_handler = umockdev_ioctl_base_new();
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&CNodeBridge::OnIoctl), this);
    }
    ~CNodeBridge() {
        std::vector<gulong> keys;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const auto& urb : m_urbs) keys.push_back(urb.first);
        }
        for (gulong key : keys) m_camera->CancelOwner(reinterpret_cast<const void*>(key));
        g_object_unref(m_handler);
        for (auto& urb : m_urbs) __Release(urb.second);
    }
    UMockdevIoctlBase* Handler() const { return m_handler; }
    void SetGone() { m_gone = true; }
    void SetOverstatement(uint32_t extra) { m_overstatement = extra; }

private:
    struct URB {
        UMockdevIoctlData* Record = nullptr;
        UMockdevIoctlData* Buffer = nullptr;
    };

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<CNodeBridge*>(self)->__Handle(client);
        return TRUE;
    }

    void __Handle(UMockdevIoctlClient* client) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
        // Requests that ended before the unplug are still given back; nothing new is taken.
        if (m_gone && !reap) return umockdev_ioctl_client_complete(client, -1, ENODEV);
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
                const uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_CONTINUATION;
                umockdev_ioctl_data_update(caps, 0, const_cast<guint8*>(reinterpret_cast<const guint8*>(&value)), sizeof(value));
                return umockdev_ioctl_client_complete(client, 0, 0);
            }
            case USBDEVFS_SUBMITURB: return __Submit(client, arg);
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: return __Reap(client, arg);
            case USBDEVFS_DISCARDURB: return __Discard(client, arg);
            case USBDEVFS_CLEAR_HALT: {
                UMockdevIoctlData* endpoint = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
                const uint8_t address = static_cast<uint8_t>(*reinterpret_cast<unsigned int*>(endpoint->data));
                return umockdev_ioctl_client_complete(client, m_camera->ResetPipe(address) == ZvSim::USB_OK ? 0 : -1, EPIPE);
            }
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL: return umockdev_ioctl_client_complete(client, -1, ENODATA);
            default: return umockdev_ioctl_client_complete(client, 0, 0);  // claims, releases, resets
        }
    }

    void __Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        URB urb;
        urb.Record = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* record = reinterpret_cast<usbdevfs_urb*>(urb.Record->data);
        urb.Buffer = umockdev_ioctl_data_resolve(urb.Record, offsetof(usbdevfs_urb, buffer), record->buffer_length, nullptr);
        umockdev_ioctl_data_ref(urb.Record);
        umockdev_ioctl_data_ref(urb.Buffer);
        const gulong key = urb.Record->client_addr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_urbs[key] = urb;
        }
        if (record->type == USBDEVFS_URB_TYPE_CONTROL) {
            uint8_t* setup = urb.Buffer->data;
            uint32_t moved = 0;
            const uint32_t length = static_cast<uint32_t>(record->buffer_length) - 8;
            const uint32_t status = m_camera->ControlTransfer(setup, setup + 8, length, &moved);
            __Finish(key, status, moved);
        } else {
            // libusb runs the time-outs itself and discards what ran out.
            m_camera->SubmitBulk(record->endpoint, urb.Buffer->data, static_cast<uint32_t>(record->buffer_length), 0,
                                 reinterpret_cast<const void*>(key),
                                 [this, key](uint32_t status, uint32_t bytes) { __Finish(key, status, bytes); });
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void __Finish(gulong key, uint32_t status, uint32_t bytes) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto* record = reinterpret_cast<usbdevfs_urb*>(m_urbs.at(key).Record->data);
        record->status = UrbStatus(status);
        record->actual_length = static_cast<int>(bytes + m_overstatement);
        m_done.push_back(key);
    }

    void __Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        URB urb;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_done.empty()) return umockdev_ioctl_client_complete(client, -1, m_gone ? ENODEV : EAGAIN);
            const auto found = m_urbs.find(m_done.front());
            urb = found->second;
            m_urbs.erase(found);
            m_done.pop_front();
        }
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        umockdev_ioctl_data_set_ptr(slot, 0, urb.Record);
        umockdev_ioctl_client_complete(client, 0, 0);
        __Release(urb);
    }

    void __Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        const gulong key = *reinterpret_cast<gulong*>(arg->data);
        bool pending = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            pending = m_urbs.count(key) != 0 &&
                      std::find(m_done.begin(), m_done.end(), key) == m_done.end();
        }
        if (!pending) return umockdev_ioctl_client_complete(client, -1, EINVAL);
        m_camera->CancelOwner(reinterpret_cast<const void*>(key));
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    static void __Release(URB& urb) {
        umockdev_ioctl_data_unref(urb.Buffer);
        umockdev_ioctl_data_unref(urb.Record);
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    UMockdevIoctlBase* m_handler = nullptr;
    std::atomic<bool> m_gone{false};
    std::atomic<uint32_t> m_overstatement{0};
    std::mutex m_lock;
    std::map<gulong, URB> m_urbs;  // by the address of the request in the program
    std::deque<gulong> m_done;
};

struct NODE {
    std::string SysPath;
    std::string DevNode;
    std::unique_ptr<CNodeBridge> Bridge;
};

}  // namespace

struct CUsbfsTestbed::IMPL {
    UMockdevTestbed* Testbed = umockdev_testbed_new();
    std::map<const ZvSim::CU3VSimDevice*, NODE> Nodes;
};

CUsbfsTestbed::CUsbfsTestbed() : m_impl(new IMPL) {}

CUsbfsTestbed::~CUsbfsTestbed() {
    for (auto& node : m_impl->Nodes) umockdev_testbed_detach_ioctl(m_impl->Testbed, node.second.DevNode.c_str(), nullptr);
    m_impl->Nodes.clear();
    g_object_unref(m_impl->Testbed);
}

void CUsbfsTestbed::Plug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint8_t port) {
    BYTES descriptors = Descriptor(*camera, 1);
    const BYTES configuration = Descriptor(*camera, 2);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
    const unsigned address = 10u + port;
    char node[64];
    std::snprintf(node, sizeof(node), "bus/usb/%03u/%03u", TEST_BUS, address);
    const std::string name = std::to_string(TEST_BUS) + "-" + std::to_string(port);
    char text[2048];
    std::snprintf(text, sizeof(text),
                  "P: /devices/pci0000:00/0000:00:14.0/usb%u/%s\nN: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "E: DEVNAME=/dev/%s\nE: BUSNUM=%03u\nE: DEVNUM=%03u\nA: busnum=%u\nA: devnum=%u\nA: speed=5000\n"
                  "A: bConfigurationValue=1\nA: dev=189:%u\n",
                  TEST_BUS, name.c_str(), node, node, TEST_BUS, address, TEST_BUS, address, 128 + address);
    const std::string record = text + std::string("H: descriptors=") + Hex(descriptors) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_impl->Testbed, record.c_str(), &error))
        throw std::runtime_error(error->message);
    NODE entry;
    entry.SysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(TEST_BUS) + "/" + name;
    entry.DevNode = std::string("/dev/") + node;
    entry.Bridge = std::make_unique<CNodeBridge>(camera);
    if (!umockdev_testbed_attach_ioctl(m_impl->Testbed, entry.DevNode.c_str(), entry.Bridge->Handler(), &error))
        throw std::runtime_error(error->message);
    m_impl->Nodes[camera.get()] = std::move(entry);
}

void CUsbfsTestbed::Unplug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
    NODE& node = m_impl->Nodes.at(camera.get());
    node.Bridge->SetGone();
    camera->Unplug();
    umockdev_testbed_uevent(m_impl->Testbed, node.SysPath.c_str(), "remove");
    umockdev_testbed_remove_device(m_impl->Testbed, node.SysPath.c_str());
}

void CUsbfsTestbed::OverstateLengths(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t extra) {
    m_impl->Nodes.at(camera.get()).Bridge->SetOverstatement(extra);
}

void CUsbfsTestbed::EnterMockEnvironment(int argc, char** argv) {
    // The preload library has to be there from the program's start; a mark says it is.
    if (std::getenv("ZV_UMOCKDEV_WRAPPED") != nullptr) return;
    setenv("ZV_UMOCKDEV_WRAPPED", "1", 1);
    // Under AddressSanitizer the preload library stands before its runtime, which is fine here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    std::vector<char*> arguments = {const_cast<char*>("umockdev-wrapper")};
    arguments.insert(arguments.end(), argv, argv + argc);
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::perror("umockdev-wrapper");
    std::exit(1);
}
