// A usbfs test bed: simulated cameras appear as USB devices of the machine (sysfs attributes,
// descriptors, /dev/bus/usb nodes) and every usbfs request libusb sends to a node is answered
// by the camera behind it. The program must run under umockdev's preload library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/U3VSim.h"

class CUsbfsTestbed {
public:
    CUsbfsTestbed();
    ~CUsbfsTestbed();
    CUsbfsTestbed(const CUsbfsTestbed&) = delete;
    CUsbfsTestbed& operator=(const CUsbfsTestbed&) = delete;

    // Plugs the camera into root port `port` of bus 2; after an unplug, at a new address.
    // Descriptors given (the device descriptor, then the configuration) are what sysfs shows and
    // what the camera answers in place of its own, as a hostile device's.
    void Plug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint8_t port,
              const std::vector<uint8_t>& descriptors = {});
    // The camera's own descriptors, as sysfs shows them.
    static std::vector<uint8_t> Descriptors(ZvSim::CU3VSimDevice& camera);
    // Takes the camera off the bus as a hot unplug does.
    void Unplug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera);
    // An unplug as an xHCI controller often reports a pulled cable: the requests in flight end
    // with a transaction error (-EPROTO), and only later ones find the device gone. With an error
    // window, as behind a hub that polls its ports' status: for that long every request, the
    // endpoint halts and clears included, ends with a transaction error before the node goes; the
    // call returns at once.
    void PullCable(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t errorWindowMs = 0);

    // From now on the camera reports every transfer this many bytes longer than it was.
    void OverstateLengths(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t extra);
    // The camera answers control requests this much later, as a busy device does.
    void DelayControlAnswers(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t milliseconds);
    // The next reap of a payload request that follows another one within a frame is answered this
    // much later, as when the program's completion thread does not get to run on a busy machine.
    void HoldUpReapWithinFrame(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t milliseconds);
    // Every stream leader the camera sends passes through the rewrite first (null: none), as a
    // camera's whose leaders lie.
    void RewriteLeaders(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera,
                        std::function<void(uint8_t* leader, uint32_t size)> rewrite);
    // The camera's next bulk IN request on the endpoint receives a zero-length packet alone.
    void SendZeroLengthPacket(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint8_t endpoint);

    // The kernel's usbfs memory accounting, as the kernel keeps it: the buffer lengths of every
    // request submitted and not yet reaped, all nodes together; a submission past the limit
    // fails with ENOMEM. 16 MiB (the kernel's default) unless set; 0: no limit. The limit is
    // also what the module parameter in sysfs reads.
    void SetMemoryLimitMb(uint32_t megabytes);
    uint64_t BytesInFlight() const;
    // The most bytes in flight since the last reset, and the submissions refused for memory.
    uint64_t PeakBytesInFlight() const;
    uint64_t RefusedForMemory() const;
    // This process's bytes in flight added up over time, in byte-seconds: what it held of the
    // account, however busy the machine kept it.
    double OwnByteSeconds() const;
    // The most stream requests the camera held at once, counted at each submission since the last
    // reset: requests out before the reset count only while later ones join them.
    uint32_t PeakStreamRequests(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) const;
    void ResetMemoryFigures();
    // The environment setting that makes a test bed of a child process share this bed's memory
    // account, as programs share the kernel's. The child inherits the account's file.
    std::string SharedAccountSetting() const;

    // Claiming the camera's interfaces fails with this errno (EBUSY: another program holds one;
    // ENODEV: the camera left); 0 lets claims succeed again.
    void FailClaims(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, int error);
    // The camera's node may not be opened by a user without rights over every file; see
    // CWithoutFileRights for a test that runs as root.
    void DenyAccess(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera);
    // The camera's node is gone while the camera is still listed: opening fails with ENOENT.
    void RemoveNode(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera);

    // Another program's hold on a camera: its claim of the control interface, which no handle of
    // this process gets until the hold ends. Taking it throws while this process holds the camera.
    class CHold {
    public:
        explicit CHold(std::function<void()> release) : m_release(std::move(release)) {}
        ~CHold() { m_release(); }
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        std::function<void()> m_release;
    };
    std::unique_ptr<CHold> HoldAsAnotherProgram(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera);

    // While it lives, the calling thread checks file permissions like any user, also as root.
    class CWithoutFileRights {
    public:
        CWithoutFileRights();
        ~CWithoutFileRights();
        CWithoutFileRights(const CWithoutFileRights&) = delete;
        CWithoutFileRights& operator=(const CWithoutFileRights&) = delete;

    private:
        uint32_t m_effective[2] = {};
    };

    // Re-runs the program under umockdev-wrapper unless it already runs in a test bed; there, sets
    // ZV_U3V_USB=1 and gives every variable set later a place in the environment.
    static void EnterMockEnvironment(int argc, char** argv);

private:
    struct IMPL;
    std::unique_ptr<IMPL> m_impl;
};
