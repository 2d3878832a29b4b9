/*
 * Plays one camera's side of the GVCP protocol over UDP on a single service thread. __Serve polls
 * the sockets, __Receive passes each datagram to __Handle, and the handler chosen there checks
 * access, works on m_registers and replies through __Answer, where the injected faults are
 * applied. Between datagrams the same loop sends delayed answers and ends expired control or a
 * restart. The sockets, the controller and the delayed answers belong to that thread while it
 * runs, so callers on other threads change them by posting a task with __Run, which blocks until
 * the task is done.
 */
#include "GigESimCameraImpl.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "GvcpWire.h"
#include "UdpSocket.h"
#include "sim/SimCameraRegisters.h"

namespace ZvSim {

namespace {

using namespace Gvcp;

// Also the size of the answer buffer in __Answer, and so the upper limit for an oversized answer.
constexpr size_t RECEIVE_BUFFER = 2048;
// Leaves room in the acknowledge for 8 header bytes and the 4-byte address that precede the data.
constexpr size_t MAX_READMEM = MAX_DATAGRAM - 12;
// Longest sleep of the service loop when no deadline comes sooner.
constexpr int IDLE_WAIT_MS = 100;
constexpr uint32_t LIMITED_BROADCAST = 0xFFFFFFFF;
constexpr uint32_t LINK_LOCAL_NET = 0xA9FE0000;
constexpr uint32_t LINK_LOCAL_MASK = 0xFFFF0000;

// Takes address and port in host byte order, as the rest of this code keeps them, and converts to
// network order only here.
sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(address);
    endpoint.sin_port = htons(port);
    return endpoint;
}

// Receives broadcasts to one address on the camera's interface only.
int OpenBroadcastListener(uint32_t address, uint16_t port, const std::string& interface) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    // Several cameras on one interface bind the same broadcast address and port; without this the
    // second bind would fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(), socklen_t(interface.size())) != 0) {
        close(fd);
        throw std::runtime_error("cannot pin a socket to " + interface + ": " + std::strerror(errno));
    }
    const sockaddr_in local = Endpoint(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(fd);
        throw std::runtime_error(std::string("bind broadcast: ") + std::strerror(error));
    }
    return fd;
}

bool ValidMask(uint32_t mask) { return mask != 0 && (~mask & (~mask + 1)) == 0; }

// A host address of its subnet: not 0, no multicast or broadcast, not the subnet's own ends.
bool ValidHostAddress(const GEV_NETWORK& network) {
    const uint32_t address = network.Address;
    if (!ValidMask(network.Mask) || address == 0 || address == LIMITED_BROADCAST || (address >> 28) == 0xE)
        return false;
    const uint32_t host = address & ~network.Mask;
    return network.Mask == 0xFFFFFFFF || (host != 0 && host != ~network.Mask);
}

GEV_NETWORK LinkLocal(const uint8_t* mac) {
    // 169.254.1.0 .. 169.254.254.255, from the MAC as the standard's link-local rule suggests.
    const uint32_t third = std::clamp<uint32_t>(mac[4], 1, 254);
    return {LINK_LOCAL_NET | third << 8 | mac[5], LINK_LOCAL_MASK, 0};
}

// The configured MAC, or a locally administered one made from the address.
std::array<uint8_t, 6> MacOf(const GIGE_CAMERA_CONFIG& config) {
    std::array<uint8_t, 6> mac;
    std::copy(std::begin(config.Mac), std::end(config.Mac), mac.begin());
    // A single non-zero byte is enough for the configured MAC to be taken as it is.
    if (std::any_of(mac.begin(), mac.end(), [](uint8_t b) { return b != 0; })) return mac;
    const uint32_t address = config.Address;
    return {0x02, 0x5A, 0x56, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
}

}  // namespace

// Takes the address on the link first, since the sockets opened in the body bind to it. The
// members are initialised in the order the class declares them, which lets m_registers use
// m_camera and m_mac.
CGigESimCameraImpl::CGigESimCameraImpl(const GIGE_CAMERA_CONFIG& config)
    : m_config(config),
      m_mac(MacOf(config)),
      m_camera(config.Identity),
      m_link(config.Interface),
      m_ownsAddress(m_link.Acquire(config.Address, config.SubnetMask)),
      m_registers(m_camera, m_mac.data(), {config.Address, config.SubnetMask, config.Gateway}, config.StreamChannels) {
    m_camera.SetChunkTagOrder(CHUNK_TAG_ORDER::BigEndian);
    m_registers.StoreIpConfiguration(config.IpConfiguration, m_registers.Network());
    try {
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0) throw std::runtime_error("eventfd failed");
        __OpenSockets(m_registers.Network());
        m_stream = std::make_unique<CGvspStreamer>(m_camera, m_registers, config.Address, config.LinkSpeedMbps);
        m_messages = std::make_unique<CMessageChannel>(m_camera, m_registers, config.Address);
    } catch (...) {
        // The destructor does not run when a constructor throws, so everything taken so far is
        // given back here by hand.
        __CloseAllSockets();
        if (m_wake >= 0) close(m_wake);
        if (m_ownsAddress) m_link.Release(config.Address, config.SubnetMask);
        throw;
    }
    // Started last, because __Serve uses the sockets, m_stream and m_messages without checking
    // that they exist.
    m_thread = std::thread([this] { __Serve(); });
}

// Stops the service thread before anything it uses goes away. The write to m_wake ends a running
// poll at once instead of after its timeout. The stream and message channels are destroyed next,
// while the registers and camera they were given still live.
CGigESimCameraImpl::~CGigESimCameraImpl() {
    m_stop = true;
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
    m_thread.join();
    m_stream.reset();
    m_messages.reset();
    __CloseAllSockets();
    close(m_wake);
    // Read from the registers, not from m_config, because the camera may have moved since
    // construction.
    const GEV_NETWORK network = m_registers.Network();
    if (m_ownsAddress) m_link.Release(network.Address, network.Mask);
}

std::string CGigESimCameraImpl::MacText() const {
    // Six pairs of digits, five dashes and the terminating null make 18.
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", m_mac[0], m_mac[1], m_mac[2], m_mac[3],
                  m_mac[4], m_mac[5]);
    return text;
}

// Binds the control socket and, except on loopback, the broadcast listeners. Used at start and
// again for each address change, after __CloseSockets.
void CGigESimCameraImpl::__OpenSockets(const GEV_NETWORK& network) {
    // The first call takes the configured port, later ones the port already in use, so hosts find
    // the camera on the same port after it has moved.
    m_control = OpenBoundUdp(network.Address, m_port ? m_port : m_config.GvcpPort);
    const int on = 1;
    setsockopt(m_control, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    // With a configured port of 0 the system picks one; it is read back here so that the broadcast
    // listeners and GvcpPort use the real number.
    getsockname(m_control, reinterpret_cast<sockaddr*>(&local), &size);
    m_port = ntohs(local.sin_port);
    // Tells __Serve that the descriptors it polled are out of date.
    ++m_socketGeneration;
    // Loopback carries no broadcasts; elsewhere the camera hears both kinds on its interface.
    if (m_link.IsLoopback()) return;
    if (m_limitedBroadcasts < 0) m_limitedBroadcasts = OpenBroadcastListener(LIMITED_BROADCAST, m_port, m_link.Name());
    m_subnetBroadcasts = OpenBroadcastListener(network.Address | ~network.Mask, m_port, m_link.Name());
}

// Leaves the limited broadcast listener open, since its address does not depend on the camera's.
// Setting each descriptor to -1 makes a second call harmless.
void CGigESimCameraImpl::__CloseSockets() {
    for (int* fd : {&m_control, &m_subnetBroadcasts}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void CGigESimCameraImpl::__CloseAllSockets() {
    __CloseSockets();
    if (m_limitedBroadcasts >= 0) close(m_limitedBroadcasts);
    m_limitedBroadcasts = -1;
}

// ---- the service thread ----

void CGigESimCameraImpl::__Serve() {
    while (!m_stop) {
        // A command or task that moves the camera to another address replaces the sockets polled
        // here: the rest of this round's entries may then name closed or reused descriptors.
        const uint64_t generation = m_socketGeneration;
        // The wake descriptor must stay at index 0 and the sockets after it, as the code below
        // relies on these positions.
        std::vector<pollfd> entries{{m_wake, POLLIN, 0}, {m_control, POLLIN, 0}};
        for (int fd : {m_limitedBroadcasts, m_subnetBroadcasts})
            if (fd >= 0) entries.push_back({fd, POLLIN, 0});
        poll(entries.data(), entries.size(), __WaitMs());
        if (entries[0].revents & POLLIN) {
            uint64_t count;
            (void)!read(m_wake, &count, sizeof(count));
            __RunTasks();
        }
        // The generation is compared before every entry, because a FORCEIP handled in this very
        // loop can replace the sockets. Entries skipped here are polled afresh in the next round.
        for (size_t i = 1; i < entries.size() && generation == m_socketGeneration; ++i)
            if (entries[i].revents & POLLIN) __Receive(entries[i].fd);
        __SendDelayed();
        __CheckHeartbeat();
        __CheckRestart();
    }
    // Runs tasks posted while the loop was ending; otherwise their callers would wait in __Run
    // forever.
    __RunTasks();
}

// Finds the time to the nearest deadline, at most IDLE_WAIT_MS away.
int CGigESimCameraImpl::__WaitMs() const {
    auto due = CLOCK::now() + std::chrono::milliseconds(IDLE_WAIT_MS);
    if (m_registers.Word(GevReg::CCP) != 0 && m_controllerExpires) due = std::min(due, m_heartbeatDue);
    for (const DELAYED& answer : m_delayed) due = std::min(due, answer.Due);
    if (m_restarting) due = std::min(due, m_restartEnd);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - CLOCK::now()).count();
    // The cast cuts off fractions, so one is added: 4.7 ms becomes 4, then 5, and poll does not
    // wake just before the deadline. An overdue deadline gives a negative number, which poll would
    // take as an endless wait, hence the lower limit of 0.
    return int(std::max<long long>(wait + 1, 0));
}

// Hands a task to the service thread and returns once it has run, so a task may capture the
// caller's locals by reference. It must not be called on the service thread itself, which would
// then wait for its own work.
void CGigESimCameraImpl::__Run(const std::function<void()>& task) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_tasks.push_back(task);
    // Tasks run in the order posted, so the count of finished tasks serves as a receipt: the sixth
    // task gets ticket 6 and is done when m_tasksRun reaches 6.
    const uint64_t ticket = ++m_tasksPosted;
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
    m_tasksDone.wait(guard, [&] { return m_tasksRun >= ticket; });
}

void CGigESimCameraImpl::__RunTasks() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_tasks.empty()) {
        const std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // The lock is released while the task runs, so other threads can go on posting tasks and
        // faults, and a task that needs m_lock does not deadlock.
        guard.unlock();
        try {
            task();
        } catch (...) {
            // A task reports through its own state; the service goes on.
        }
        guard.lock();
        // Counted even if the task threw, or its caller would never be released.
        ++m_tasksRun;
    }
    // Several callers may be waiting with different tickets, so all are woken and each checks its
    // own.
    m_tasksDone.notify_all();
}

void CGigESimCameraImpl::__Receive(int fd) {
    uint8_t data[RECEIVE_BUFFER];
    sockaddr_in sender{};
    socklen_t senderSize = sizeof(sender);
    // MSG_TRUNC returns the datagram's real length even if it did not fit, which lets the next
    // check recognise a cut one. MSG_DONTWAIT keeps the service thread from blocking if the
    // datagram is no longer there.
    const ssize_t n = recvfrom(fd, data, sizeof(data), MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender),
                               &senderSize);
    // Nothing, or more than any command can be: not a command.
    if (n <= 0 || size_t(n) > sizeof(data)) return;
    __Handle(data, size_t(n), {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)});
}

// Parses the header (key, flags, code, length and request id, big-endian from byte 0) and
// dispatches on the code. The payload is not copied: COMMAND points into the buffer of __Receive
// and is valid only during this call.
void CGigESimCameraImpl::__Handle(const uint8_t* data, size_t size, const GEV_HOST& sender) {
    // Counts every datagram that gets here, even a malformed one; the count per code below takes
    // only those with a valid header.
    ++m_commands;
    if (size < HEADER_SIZE || data[0] != KEY) return;
    const COMMAND command{data + HEADER_SIZE, Get16(data + 4), Get16(data + 2), Get16(data + 6), data[1], sender};
    m_lastRequestId = command.Id;
    {
        std::lock_guard<std::mutex> guard(m_countLock);
        ++m_commandCounts[command.Code];
    }
    // Any command from the controller renews its heartbeat, including one that is refused further
    // down.
    if (m_registers.Word(GevReg::CCP) != 0 && sender == m_controller)
        m_heartbeatDue = CLOCK::now() + std::chrono::milliseconds(m_registers.Word(GevReg::HEARTBEAT_TIMEOUT));
    // Example: a 16-byte datagram holds 8 bytes of payload after the header; a Length of 12 claims
    // 20 bytes in all and is refused. The handlers can therefore rely on Length bytes being
    // present.
    if (size_t(command.Length) + HEADER_SIZE > size) {
        // A length beyond the datagram: answered, never read.
        uint8_t ack[HEADER_SIZE];
        // An acknowledge code is its command's code plus one, so a reply can be formed even for
        // codes the switch does not know.
        PutAckHeader(ack, STATUS_INVALID_PARAMETER, uint16_t(command.Code + 1), 0, command.Id);
        __Answer(ack, sizeof(ack), command, false);
        return;
    }
    switch (command.Code) {
    case DISCOVERY_CMD: return __Discovery(command);
    case READREG_CMD: return __ReadReg(command);
    case WRITEREG_CMD: return __WriteReg(command);
    case READMEM_CMD: return __ReadMem(command);
    case WRITEMEM_CMD: return __WriteMem(command);
    case FORCEIP_CMD: return __ForceIp(command);
    case FORCEIP_EX_CMD: return __ForceIpEx(command);
    case PACKETRESEND_CMD:
        // A resend request gets no acknowledge; the stream does the work, and a payload too short
        // for the four fields is dropped.
        if (command.Length >= 12)
            m_stream->Resend(Get16(command.Payload), Get16(command.Payload + 2), Get32(command.Payload + 4) & Gvsp::MAX_PACKET_ID,
                             Get32(command.Payload + 8) & Gvsp::MAX_PACKET_ID);
        return;
    default: {
        uint8_t ack[HEADER_SIZE];
        PutAckHeader(ack, STATUS_NOT_IMPLEMENTED, uint16_t(command.Code + 1), 0, command.Id);
        __Answer(ack, sizeof(ack), command, false);
    }
    }
}

void CGigESimCameraImpl::__Discovery(const COMMAND& command) {
    uint8_t ack[DISCOVERY_ACK_SIZE];
    PutAckHeader(ack, STATUS_SUCCESS, DISCOVERY_ACK, CGevRegisterMap::DISCOVERY_PAYLOAD, command.Id);
    m_registers.DiscoveryPayload(ack + HEADER_SIZE);
    // Only a host that set the broadcast flag may be answered by broadcast; __Answer decides
    // whether that is needed.
    __Answer(ack, sizeof(ack), command, (command.Flags & FLAG_BROADCAST_ACK) != 0);
}

// Bit 0 of the CCP gives its holder exclusive access and shuts other hosts out of reading too.
// With only bit 1 set, others may still read but not write.
bool CGigESimCameraImpl::__MayRead(const GEV_HOST& sender) const {
    return (m_registers.Word(GevReg::CCP) & 1) == 0 || sender == m_controller;
}

bool CGigESimCameraImpl::__MayWrite(const GEV_HOST& sender) const {
    return m_registers.Word(GevReg::CCP) == 0 || sender == m_controller;
}

// Answers a list of 4-byte addresses with their values, stopping at the first that fails. With
// three addresses of which the second fails, done stays 1 and one value goes back beside the error
// status.
void CGigESimCameraImpl::__ReadReg(const COMMAND& command) {
    uint8_t ack[MAX_DATAGRAM];
    const size_t count = command.Length / 4;
    uint16_t status = STATUS_SUCCESS;
    size_t done = 0;
    if (command.Length % 4 || count == 0 || count > MAX_READREG)
        status = STATUS_INVALID_PARAMETER;
    else if (!__MayRead(command.Sender))
        status = STATUS_ACCESS_DENIED;
    // The values read before a failure go back with its status.
    for (; status == STATUS_SUCCESS && done < count; ++done) {
        const uint32_t address = Get32(command.Payload + 4 * done);
        status = address % 4 ? uint16_t(STATUS_BAD_ALIGNMENT)
                             : m_registers.Read(address, ack + HEADER_SIZE + 4 * done, 4);
        if (status != STATUS_SUCCESS) break;
    }
    PutAckHeader(ack, status, READREG_ACK, uint16_t(4 * done), command.Id);
    __Answer(ack, HEADER_SIZE + 4 * done, command, false);
}

// Writes address and value pairs in order and stops at the first failure; the writes before it
// stay in force. The acknowledge carries the number completed, which is also the index of the
// failed pair: 1 if the second of three fails.
void CGigESimCameraImpl::__WriteReg(const COMMAND& command) {
    const size_t count = command.Length / 8;
    uint16_t status = STATUS_SUCCESS;
    size_t done = 0;
    if (command.Length % 8 || count == 0 || count > MAX_WRITEREG)
        status = STATUS_INVALID_PARAMETER;
    else if (!__MayWrite(command.Sender))
        status = STATUS_ACCESS_DENIED;
    for (; status == STATUS_SUCCESS && done < count; ++done) {
        const uint8_t* pair = command.Payload + 8 * done;
        const uint32_t address = Get32(pair);
        // The CCP is handled apart because its outcome depends on who is writing, which
        // m_registers.Write is not told.
        if (address % 4)
            status = STATUS_BAD_ALIGNMENT;
        else if (address == GevReg::CCP)
            status = __WriteCcp(Get32(pair + 4), command.Sender);
        else
            status = m_registers.Write(address, pair + 4, 4);
        if (status != STATUS_SUCCESS) break;
    }
    uint8_t ack[12];
    PutAckHeader(ack, status, WRITEREG_ACK, 4, command.Id);
    Put16(ack + 8, 0);
    Put16(ack + 10, uint16_t(done));
    __Answer(ack, sizeof(ack), command, false);
    // Looked for only after the answer, since __Answer sends nothing while m_restarting is set and
    // the host would miss the reply to this very write. Only pairs that were actually written
    // count.
    for (size_t i = 0; i < done; ++i)
        if (Get32(command.Payload + 8 * i) == GevReg::UPGRADE_MODE) {
            m_restarting = true;
            m_restartEnd = CLOCK::now() + std::chrono::milliseconds(m_restartMs.load());
        }
}

// Ends a restart once its time is up.
void CGigESimCameraImpl::__CheckRestart() {
    if (!m_restarting || CLOCK::now() < m_restartEnd) return;
    // Back as the other application: nobody holds control.
    m_restarting = false;
    m_registers.CloseChannels();
    m_controller = GEV_HOST();
    // The status is not used: if the camera cannot hold the new address, __Apply leaves it at the
    // old one.
    if (m_restartNetwork.Address != 0) __Apply(m_restartNetwork);
    if (m_restartConfiguration != 0) m_registers.SetWord(GevReg::IP_CONFIG_CURRENT, m_restartConfiguration);
}

// Prepares the next restart without starting one. The delay is atomic and set directly, while the
// other two values belong to the service thread and go through a task.
void CGigESimCameraImpl::SetRestart(uint32_t ms, const GEV_NETWORK& network, uint32_t ipConfiguration) {
    m_restartMs = ms;
    __Run([this, network, ipConfiguration] {
        m_restartNetwork = network;
        m_restartConfiguration = ipConfiguration;
    });
}

// The payload is a 4-byte address, 2 unused bytes and a 2-byte count. One that is too short leaves
// count at 0 and so fails the first check.
void CGigESimCameraImpl::__ReadMem(const COMMAND& command) {
    uint8_t ack[MAX_DATAGRAM];
    const uint32_t address = command.Length >= 8 ? Get32(command.Payload) : 0;
    const uint16_t count = command.Length >= 8 ? Get16(command.Payload + 6) : 0;
    uint16_t status = STATUS_SUCCESS;
    if (command.Length != 8 || count == 0 || count > MAX_READMEM)
        status = STATUS_INVALID_PARAMETER;
    else if (address % 4)
        status = STATUS_BAD_ALIGNMENT;
    else if (!__MayRead(command.Sender))
        status = STATUS_ACCESS_DENIED;
    else
        status = m_registers.Read(address, ack + 12, count);
    // On failure the acknowledge still echoes the address but carries no data, so its length field
    // is 4.
    const size_t data = status == STATUS_SUCCESS ? count : 0;
    PutAckHeader(ack, status, READMEM_ACK, uint16_t(4 + data), command.Id);
    Put32(ack + 8, address);
    __Answer(ack, 12 + data, command, false);
}

// The payload is a 4-byte address followed by the data, so a Length of 12 writes 8 bytes. The
// acknowledge reports how many were written.
void CGigESimCameraImpl::__WriteMem(const COMMAND& command) {
    const uint32_t address = command.Length >= 4 ? Get32(command.Payload) : 0;
    const uint32_t count = command.Length >= 4 ? command.Length - 4u : 0;
    uint16_t status = STATUS_SUCCESS;
    uint32_t done = 0;
    if (count == 0 || count > MAX_READMEM)
        status = STATUS_INVALID_PARAMETER;
    else if (address % 4)
        status = STATUS_BAD_ALIGNMENT;
    else if (!__MayWrite(command.Sender))
        status = STATUS_ACCESS_DENIED;
    else if (address == GevReg::CCP && count == 4)
        status = __WriteCcp(Get32(command.Payload + 4), command.Sender);
    else
        status = m_registers.Write(address, command.Payload + 4, count, &done);
    // __WriteCcp does not report a byte count as Write does through done, so it is filled in here.
    if (address == GevReg::CCP && count == 4 && status == STATUS_SUCCESS) done = 4;
    uint8_t ack[12];
    PutAckHeader(ack, status, WRITEMEM_ACK, 4, command.Id);
    Put16(ack + 8, 0);
    Put16(ack + 10, uint16_t(done));
    __Answer(ack, sizeof(ack), command, false);
}

// The first writer takes control; only the controller changes or gives it back.
uint16_t CGigESimCameraImpl::__WriteCcp(uint32_t value, const GEV_HOST& sender) {
    const uint32_t current = m_registers.Word(GevReg::CCP);
    if (current != 0 && !(sender == m_controller)) return STATUS_ACCESS_DENIED;
    // Only bits 0 and 1 are accepted: 2 takes control, while 4 is refused and leaves the current
    // holder in place.
    if (value & ~3u) return STATUS_INVALID_PARAMETER;
    m_registers.SetWord(GevReg::CCP, value);
    // Writing 0 gives control back and clears the controller, after which any host may take it.
    m_controller = value ? sender : GEV_HOST();
    // Turns expiry on again, in case GiveControl had switched it off for the previous holder.
    m_controllerExpires = true;
    m_heartbeatDue = CLOCK::now() + std::chrono::milliseconds(m_registers.Word(GevReg::HEARTBEAT_TIMEOUT));
    return STATUS_SUCCESS;
}

// Takes control away from a host that has sent nothing within its heartbeat timeout.
// SetHeartbeatExpiry(false) suspends this, as does control assigned through GiveControl.
void CGigESimCameraImpl::__CheckHeartbeat() {
    if (m_registers.Word(GevReg::CCP) == 0 || !m_controllerExpires || !m_expiryEnabled ||
        CLOCK::now() < m_heartbeatDue)
        return;
    // The controller is gone: control, stream and messages are closed, acquisition stops.
    m_registers.CloseChannels();
    m_controller = GEV_HOST();
    // These go straight to the camera's feature registers, which take the low byte first, unlike
    // the big-endian values in GVCP packets.
    uint8_t one[4] = {1, 0, 0, 0};
    uint8_t zero[4] = {};
    m_camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::ACQUISITION_STOP, one, 4);
    m_camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::TL_PARAMS_LOCKED, zero, 4);
    ++m_expiries;
}

// ---- IP configuration ----

bool CGigESimCameraImpl::__IsMine(const uint8_t* mac) const { return std::memcmp(mac, m_mac.data(), 6) == 0; }

// The address must be valid in its subnet, and the link must either be in its own namespace or
// already hold it.
bool CGigESimCameraImpl::__CanHold(const GEV_NETWORK& network) const {
    return ValidHostAddress(network) && (m_link.InOwnNamespace() || m_link.Holds(network.Address));
}

// Moves the camera to another network, or leaves it where it was and returns an error status. It
// replaces sockets and must run on the service thread, as it does from FORCEIP, a restart and
// ChangeAddress.
uint16_t CGigESimCameraImpl::__Apply(const GEV_NETWORK& network) {
    const GEV_NETWORK old = m_registers.Network();
    if (network.Address == old.Address && network.Mask == old.Mask) {
        // Same address and mask: the sockets stay open, and only a changed gateway can be new.
        m_registers.SetNetwork(network);
        return STATUS_SUCCESS;
    }
    if (!__CanHold(network)) return STATUS_INVALID_PARAMETER;
    // Stays false until Acquire succeeds, so the catch block gives back only what this call took.
    bool owns = false;
    try {
        owns = m_link.Acquire(network.Address, network.Mask);
        __CloseSockets();
        __OpenSockets(network);
        m_stream->SetSource(network.Address);
        m_messages->SetSource(network.Address);
    } catch (const std::exception&) {
        if (owns) m_link.Release(network.Address, network.Mask);
        __CloseSockets();
        // Goes back to the old address, which is still on the link because it is released only
        // after the new sockets have opened.
        __OpenSockets(old);
        return STATUS_INVALID_PARAMETER;
    }
    if (m_ownsAddress) m_link.Release(old.Address, old.Mask);
    m_ownsAddress = owns;
    m_registers.SetNetwork(network);
    return STATUS_SUCCESS;
}

void CGigESimCameraImpl::__ForceIp(const COMMAND& command) {
    // FORCEIP is normally broadcast and reaches every camera, so one meant for another MAC is
    // ignored without an answer. The last field read starts at byte 52, hence the minimum of 56.
    if (command.Length < 56 || !__IsMine(command.Payload + 2)) return;
    GEV_NETWORK network{Get32(command.Payload + 20), Get32(command.Payload + 36), Get32(command.Payload + 52)};
    if (network.Address == 0) {
        // All zero: the IP configuration starts again, persistent address first, then link-local.
        const GEV_NETWORK persistent = m_registers.Persistent();
        const bool usePersistent = (m_registers.IpConfigCurrent() & GEV_IP_PERSISTENT) && __CanHold(persistent);
        network = usePersistent ? persistent : LinkLocal(m_mac.data());
    }
    const uint16_t status = __Apply(network);
    uint8_t ack[HEADER_SIZE];
    PutAckHeader(ack, status, FORCEIP_ACK, 0, command.Id);
    // Sent after the move, so it leaves from the new address, and __Answer compares the host with
    // the new subnet.
    __Answer(ack, sizeof(ack), command, true);
}

// Stores the IP configuration and user-defined name without calling __Apply, so the camera stays
// at its present address.
void CGigESimCameraImpl::__ForceIpEx(const COMMAND& command) {
    if (command.Length < 76 || !__IsMine(command.Payload + 2)) return;
    const uint32_t mode = Get32(command.Payload + 8);
    const GEV_NETWORK persistent{Get32(command.Payload + 24), Get32(command.Payload + 40), Get32(command.Payload + 56)};
    uint16_t status = STATUS_SUCCESS;
    // Only the low three mode bits are accepted. The persistent address is checked only if the
    // mode asks for it, so a host that does not use it may leave it empty.
    if ((mode & ~7u) || ((mode & GEV_IP_PERSISTENT) && !__CanHold(persistent)))
        status = STATUS_INVALID_PARAMETER;
    if (status == STATUS_SUCCESS) {
        m_registers.StoreIpConfiguration(mode, persistent);
        const char* name = reinterpret_cast<const char*>(command.Payload + 60);
        // The 16-byte field need not end in a null, so strnlen limits the length.
        m_camera.SetUserDefinedName(std::string(name, strnlen(name, 16)));
    }
    uint8_t ack[HEADER_SIZE];
    PutAckHeader(ack, status, FORCEIP_EX_ACK, 0, command.Id);
    __Answer(ack, sizeof(ack), command, true);
}

// ---- answers ----

void CGigESimCameraImpl::__Answer(uint8_t* ack, size_t size, const COMMAND& command, bool broadcastAllowed) {
    // Discovery is answered even without the acknowledge flag; other commands then run without a
    // reply. Returning here or on the next line uses up no fault.
    if (!(command.Flags & FLAG_ACK_REQUIRED) && command.Code != DISCOVERY_CMD) return;
    if (m_silent || m_restarting) return;
    // Larger than any acknowledge and zeroed, so an oversized answer is padded with zeros.
    uint8_t answer[RECEIVE_BUFFER] = {};
    std::memcpy(answer, ack, size);
    const GEV_NETWORK network = m_registers.Network();
    const bool outside = (command.Sender.Address & network.Mask) != (network.Address & network.Mask);
    const bool broadcast = broadcastAllowed && outside && !m_link.IsLoopback();
    sockaddr_in target = Endpoint(broadcast ? LIMITED_BROADCAST : command.Sender.Address, command.Sender.Port);
    uint32_t delayMs = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_faults.empty()) {
            // Only the oldest fault acts on an answer. One queued with count 2 spoils two answers
            // and is then removed, and the next in the queue takes over.
            FAULT& fault = m_faults.front();
            switch (fault.Kind) {
            case ANSWER_FAULT::Drop: size = 0; break;
            case ANSWER_FAULT::Delay: delayMs = fault.Value; break;
            case ANSWER_FAULT::ForeignId: Put16(answer + 6, uint16_t(command.Id + 1)); break;
            case ANSWER_FAULT::WrongCode: Put16(answer + 2, uint16_t(Get16(answer + 2) + 2)); break;
            case ANSWER_FAULT::Short: size = std::min<size_t>(size, fault.Value); break;
            // The given size is limited on both sides: never below the real acknowledge, never
            // above the buffer.
            case ANSWER_FAULT::Oversized: size = std::clamp<size_t>(fault.Value, size, sizeof(answer)); break;
            case ANSWER_FAULT::Status: Put16(answer, uint16_t(fault.Value)); break;
            // Sends an extra copy with the given status at once; the normal answer follows below
            // with the same request id.
            case ANSWER_FAULT::StatusFirst: {
                uint8_t first[RECEIVE_BUFFER];
                std::memcpy(first, answer, size);
                Put16(first, uint16_t(fault.Value));
                sendto(m_control, first, size, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
                break;
            }
            }
            if (--fault.Remaining == 0) m_faults.pop_front();
        }
    }
    if (size == 0 && delayMs == 0) return;
    if (delayMs) {
        // Kept as a finished packet, because the command's buffer is gone by the time it is due.
        // __WaitMs takes the due time into account, so the loop wakes for it.
        m_delayed.push_back({CLOCK::now() + std::chrono::milliseconds(delayMs), target,
                             std::vector<uint8_t>(answer, answer + size)});
        return;
    }
    sendto(m_control, answer, size, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
}

void CGigESimCameraImpl::__SendDelayed() {
    const auto now = CLOCK::now();
    for (auto it = m_delayed.begin(); it != m_delayed.end();) {
        if (it->Due > now) {
            ++it;
            continue;
        }
        // Goes out through the present control socket, so an answer held back across a move leaves
        // from the new address.
        sendto(m_control, it->Bytes.data(), it->Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&it->Target),
               sizeof(it->Target));
        it = m_delayed.erase(it);
    }
}

// ---- control from tests ----

uint32_t CGigESimCameraImpl::CommandCount(uint16_t code) const {
    std::lock_guard<std::mutex> guard(m_countLock);
    const auto it = m_commandCounts.find(code);
    return it == m_commandCounts.end() ? 0 : it->second;
}

void CGigESimCameraImpl::FaultAnswers(ANSWER_FAULT fault, uint32_t count, uint32_t value) {
    // A fault with count 0 would not end after one answer: Remaining is decremented before the
    // test and would wrap to 4294967295.
    if (count == 0) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back({fault, count, value});
}

// Run as a task because m_controller has no lock and the service thread reads it for each command.
void CGigESimCameraImpl::ResetControl() {
    __Run([this] {
        m_registers.SetWord(GevReg::CCP, 0);
        m_controller = GEV_HOST();
    });
}

// Makes the given host the controller whoever holds control now, without the checks of __WriteCcp.
void CGigESimCameraImpl::GiveControl(const GEV_HOST& host, uint32_t privilege) {
    __Run([this, host, privilege] {
        m_registers.SetWord(GevReg::CCP, privilege);
        m_controller = host;
        // That host is imagined alive: its control does not expire.
        m_controllerExpires = false;
    });
}

void CGigESimCameraImpl::ChangeAddress(const GEV_NETWORK& network) {
    uint16_t status = STATUS_SUCCESS;
    // Capturing status by reference is sound because __Run returns only after the task has
    // finished.
    __Run([&] { status = __Apply(network); });
    if (status != STATUS_SUCCESS) throw std::runtime_error("the camera cannot take this address here");
}

// Drops the queued answer faults and those of the camera and the stream, and ends silence. Answers
// already held back in m_delayed still go out when due.
void CGigESimCameraImpl::ClearFaults() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_faults.clear();
    }
    m_silent = false;
    m_camera.ClearFaults();
    m_stream->ClearFaults();
}

}  // namespace ZvSim
