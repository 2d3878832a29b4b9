// One simulated GigE camera: its GVCP service thread (commands, discovery, FORCEIP, access
// control, heartbeat), with the stream and message channels beside it.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GevRegisterMap.h"
#include "GvspStreamer.h"
#include "InterfaceLink.h"
#include "MessageChannel.h"

namespace ZvSim {

struct GEV_HOST {
    uint32_t Address = 0;
    uint16_t Port = 0;
    bool operator==(const GEV_HOST& other) const { return Address == other.Address && Port == other.Port; }
};

class CGigESimCameraImpl {
public:
    explicit CGigESimCameraImpl(const GIGE_CAMERA_CONFIG& config);
    ~CGigESimCameraImpl();

    CSimCamera& Camera() { return m_camera; }
    GEV_NETWORK Network() const { return m_registers.Network(); }
    uint16_t GvcpPort() const { return m_port; }
    std::string MacText() const;

    void FaultAnswers(ANSWER_FAULT fault, uint32_t count, uint32_t value);
    void SetSilent(bool silent) { m_silent = silent; }
    void SetHeartbeatExpiry(bool enabled) { m_expiryEnabled = enabled; }
    void SetMessageChannels(uint32_t count) { m_registers.SetWord(GevReg::MESSAGE_CHANNELS, count); }
    void SetRestart(uint32_t ms, const GEV_NETWORK& network, uint32_t ipConfiguration);
    void ResetControl();
    void GiveControl(const GEV_HOST& host, uint32_t privilege);
    void ChangeAddress(const GEV_NETWORK& network);
    CGvspStreamer& Stream() { return *m_stream; }
    CMessageChannel& Messages() { return *m_messages; }
    void ClearFaults();

    uint32_t ControlPrivilege() const { return m_registers.Word(GevReg::CCP); }
    CGevRegisterMap& Registers() { return m_registers; }
    uint32_t HeartbeatExpiries() const { return m_expiries; }
    uint32_t CommandCount() const { return m_commands; }
    uint32_t CommandCount(uint16_t code) const;
    uint16_t LastRequestId() const { return m_lastRequestId; }

private:
    using CLOCK = std::chrono::steady_clock;
    struct FAULT {
        ANSWER_FAULT Kind;
        uint32_t Remaining;
        uint32_t Value;
    };
    struct DELAYED {
        CLOCK::time_point Due;
        sockaddr_in Target;
        std::vector<uint8_t> Bytes;
    };
    struct COMMAND {
        const uint8_t* Payload;
        uint16_t Length;
        uint16_t Code;
        uint16_t Id;
        uint8_t Flags;
        GEV_HOST Sender;
    };

    // The sockets bound to the camera's address; limited broadcasts are heard on one socket
    // for the camera's whole life, so that none queued behind an address change is lost.
    void __OpenSockets(const GEV_NETWORK& network);
    void __CloseSockets();
    void __CloseAllSockets();
    void __Serve();
    void __RunTasks();
    void __Run(const std::function<void()>& task);
    void __Receive(int fd);
    void __Handle(const uint8_t* data, size_t size, const GEV_HOST& sender);
    void __Discovery(const COMMAND& command);
    void __ReadReg(const COMMAND& command);
    void __WriteReg(const COMMAND& command);
    void __ReadMem(const COMMAND& command);
    void __WriteMem(const COMMAND& command);
    void __ForceIp(const COMMAND& command);
    void __ForceIpEx(const COMMAND& command);
    uint16_t __WriteCcp(uint32_t value, const GEV_HOST& sender);
    bool __MayRead(const GEV_HOST& sender) const;
    bool __MayWrite(const GEV_HOST& sender) const;
    bool __IsMine(const uint8_t* mac) const;
    uint16_t __Apply(const GEV_NETWORK& network);
    bool __CanHold(const GEV_NETWORK& network) const;
    // Sends an acknowledge after the answer faults; by broadcast when asked and the host is
    // outside the camera's subnet.
    void __Answer(uint8_t* ack, size_t size, const COMMAND& command, bool broadcastAllowed);
    void __SendDelayed();
    void __CheckHeartbeat();
    void __CheckRestart();
    int __WaitMs() const;

    const GIGE_CAMERA_CONFIG m_config;
    const std::array<uint8_t, 6> m_mac;
    CSimCamera m_camera;
    CInterfaceLink m_link;
    bool m_ownsAddress = false;
    CGevRegisterMap m_registers;
    uint16_t m_port = 0;
    int m_control = -1;
    int m_limitedBroadcasts = -1;
    int m_subnetBroadcasts = -1;
    uint64_t m_socketGeneration = 0;  // counts address changes, so the service loop drops stale fds
    int m_wake = -1;
    std::unique_ptr<CGvspStreamer> m_stream;
    std::unique_ptr<CMessageChannel> m_messages;

    // Service-thread state.
    GEV_HOST m_controller;
    bool m_controllerExpires = true;
    std::atomic<bool> m_expiryEnabled{true};
    // A write to the application switch restarts the camera: silent until then, CCP 0 after.
    std::atomic<uint32_t> m_restartMs{300};
    bool m_restarting = false;
    CLOCK::time_point m_restartEnd;
    GEV_NETWORK m_restartNetwork;     // address 0: the same address again
    uint32_t m_restartConfiguration = 0;  // 0: the current IP configuration word stays
    CLOCK::time_point m_heartbeatDue;
    std::vector<DELAYED> m_delayed;

    std::mutex m_lock;  // faults and tasks
    std::deque<FAULT> m_faults;
    std::deque<std::function<void()>> m_tasks;
    std::condition_variable m_tasksDone;
    uint64_t m_tasksPosted = 0;
    uint64_t m_tasksRun = 0;

    std::atomic<bool> m_silent{false};
    std::atomic<uint32_t> m_expiries{0};
    std::atomic<uint32_t> m_commands{0};
    mutable std::mutex m_countLock;
    std::map<uint16_t, uint32_t> m_commandCounts;
    std::atomic<uint16_t> m_lastRequestId{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace ZvSim
