/*
 * Sits between the control channel and a simulated camera, so a test can read which halts, pipe
 * resets and commands were issued and can replace or alter what comes back. The endpoint classes
 * override the real ones, note the call and then forward to the base. One camera's endpoints share
 * a single call log, which keeps the order of calls across endpoints. Queued actions and sent
 * commands sit behind a mutex in each bulk endpoint, and the actions run after it is released. The
 * free functions build the packets, actions and expected call lists that tests feed in or compare
 * with.
 */
#include "LoggedCamera.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "DescriptorCoding.h"
#include "RequestData.h"
#include "SystemAPI.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"

namespace ZvTest {

using namespace GenICam;

namespace {

// Always two upper-case hex digits: "halt" with address 129 gives "halt 0x81". Tests compare these
// texts literally, so the format must match ControlResyncs.
std::string AddressText(const char* what, uint8_t address) {
    char text[32];
    std::snprintf(text, sizeof(text), "%s 0x%02X", what, address);
    return text;
}

// Bit 7 of a USB endpoint address is the direction: 0x81 is an in endpoint, 0x01 an out endpoint.
bool IsIn(uint8_t address) { return (address & 0x80) != 0; }

}  // namespace

void CCallLog::Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
}

// Hands out a copy made under the lock, so a test can compare it while other threads still add
// calls.
std::vector<std::string> CCallLog::Calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

size_t CCallLog::Count(const std::string& call) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

void CCallLog::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
}

CLoggedControl::CLoggedControl(std::shared_ptr<USB::CSystemAPI> system, CCallLog& log)
    : USB::CControlEndpoint(std::move(system)), m_log(log) {}

void CLoggedControl::SetFeatureHalt(uint8_t endpointAddress) {
    // Logged before the request goes out, so a halt that the device refuses with an exception is
    // still on record.
    m_log.Add(AddressText("halt", endpointAddress));
    USB::CControlEndpoint::SetFeatureHalt(endpointAddress);
}

namespace {
// The endpoint descriptor of a bulk endpoint with this address.
struct BULK_DESCRIPTOR {
    explicit BULK_DESCRIPTOR(uint8_t address) : bytes{7, 5, address, 2, 0x00, 0x04, 0} {}
    USB::CDescriptorCoding* Cursor() { return &cursor; }
    uint8_t bytes[7];
    // Must stay declared after bytes: members are initialised in declaration order, and the cursor
    // is built over the filled array.
    USB::CDescriptorCoding cursor{bytes, sizeof(bytes)};
};
}  // namespace

// The temporary descriptor lives only until the base constructor returns, so the cursor passed
// here is valid just for that call.
CLoggedBulk::CLoggedBulk(std::shared_ptr<USB::CSystemAPI> system, uint8_t address, CCallLog& log)
    : USB::CBulkEndpoint(std::move(system), BULK_DESCRIPTOR(address).Cursor()), m_log(log) {}

// The qualified call skips the override, so an action can fetch the real answer without taking
// another action from the queue.
void CLoggedBulk::DeviceXfer(void* buffer, uint32_t* length, uint32_t timeout) {
    USB::CBulkEndpoint::XferData(buffer, length, timeout);
}

void CLoggedBulk::XferData(void* buffer, uint32_t* length, uint32_t timeout) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Only an out transfer arrives with a command in its buffer; on an in endpoint there is
    // nothing to parse before the receive.
    if (!IsIn(GetEndpointAddress())) {
        const uint16_t commandId = U3V::LoadU16(bytes + U3V::OFFSET_ID);
        // A read states its byte count at offset 22, behind the 8-byte address at offset 12. Other
        // commands are measured by their SCD length less that address: an SCD length of 12 means 4
        // bytes of data.
        const uint32_t payload =
            commandId == U3V::READMEM_CMD ? U3V::LoadU16(bytes + 22) : U3V::LoadU16(bytes + U3V::OFFSET_SCD_LENGTH) - 8u;
        std::lock_guard<std::mutex> guard(m_lock);
        // Recorded before the transfer runs, so a command whose transfer throws still shows up in
        // Sent().
        m_sent.push_back({commandId, U3V::LoadU16(bytes + U3V::OFFSET_REQUEST_ID), U3V::LoadLE(bytes + 12, 8), payload});
    }
    RECEIVE_ACTION action;
    {
        // The action is only picked under the lock and runs after it is released. An action may
        // queue further receives on this endpoint, which would deadlock on the non-recursive mutex
        // if it were still held.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_receives.empty()) {
            action = std::move(m_receives.front());
            m_receives.pop_front();
        } else {
            // Copied, not moved, so the standing action serves later transfers too; a queued one
            // is used up by a single transfer.
            action = m_always;
        }
    }
    if (action)
        action(bytes, length, timeout);
    else
        DeviceXfer(buffer, length, timeout);
}

bool CLoggedBulk::BeginDataXfer(const std::shared_ptr<USB::CRequestData>& request,
                                const std::shared_ptr<USB::CNotifyEvent>& event) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // After RefuseSubmissions(2) the next two submissions throw and the third goes through.
        // Refused ones change neither the submission count nor the last requested length.
        if (m_refusals > 0) {
            --m_refusals;
            THROW_TL_EXCEPTION(GC_ERR_IO, "Failed to send command:0x%x", 31);
        }
    }
    ++m_submissions;
    m_lastRequestedLength = request->GetRequestedLength();
    return USB::CBulkEndpoint::BeginDataXfer(request, event);
}

bool CLoggedBulk::FinishDataXfer(const std::shared_ptr<USB::CRequestData>& request,
                                 const std::shared_ptr<USB::CNotifyEvent>& event) {
    // The base runs first; if it throws, the queued tamper stays in place for a later completion.
    const bool done = USB::CBulkEndpoint::FinishDataXfer(request, event);
    COMPLETION_TAMPER tamper;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_tampers.empty()) return done;
        tamper = std::move(m_tampers.front());
        m_tampers.pop_front();
    }
    // Only a transfer that delivered data gets here; the device sends whole, valid packets.
    auto* data = static_cast<uint8_t*>(request->GetUserBuffer());
    // The byte count is rebuilt from the packet's own header, SCD length plus header size. The
    // tamper may change it, and the result becomes the request's transferred length.
    uint32_t length = U3V::LoadU16(data + U3V::OFFSET_SCD_LENGTH) + U3V::U3V_HEADER_SIZE;
    tamper(data, &length);
    request->SetTransferredLength(length);
    return done;
}

bool CLoggedBulk::ResetPipe() {
    m_log.Add(AddressText("reset", GetEndpointAddress()));
    return USB::CBulkEndpoint::ResetPipe();
}

// An empty action is allowed: it sends that one transfer to the device even while a standing
// action is set.
void CLoggedBulk::QueueReceive(RECEIVE_ACTION action) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_receives.push_back(std::move(action));
}

// Used whenever the queue is empty. Passing an empty function lets transfers reach the device
// again.
void CLoggedBulk::ReceiveAlways(RECEIVE_ACTION action) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_always = std::move(action);
}

void CLoggedBulk::QueueCompletionTamper(COMPLETION_TAMPER tamper) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tampers.push_back(std::move(tamper));
}

// Sets the count and does not add to it, so 0 ends a running refusal.
void CLoggedBulk::RefuseSubmissions(uint32_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_refusals = count;
}

std::vector<SENT_COMMAND> CLoggedBulk::Sent() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

void CLoggedBulk::ClearSent() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sent.clear();
}

// The camera is added first because its device path is needed to open the system object, which the
// four endpoints then share.
CLoggedCamera::CLoggedCamera(const char* serial) {
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = serial;
    camera = ZvSim::U3VAddCamera(identity);
    m_system = std::make_shared<USB::CSystemAPI>(camera->DevicePath());
    control = std::make_shared<CLoggedControl>(m_system, log);
    ackIn = std::make_shared<CLoggedBulk>(m_system, ZvSim::EP_CONTROL_IN, log);
    commandOut = std::make_shared<CLoggedBulk>(m_system, ZvSim::EP_CONTROL_OUT, log);
    eventIn = std::make_shared<CLoggedBulk>(m_system, ZvSim::EP_EVENT_IN, log);
}

// The endpoints and the system object are released before the camera is removed from the
// simulation. A test must not keep a copy of an endpoint pointer beyond this object, because the
// endpoint refers to its log.
CLoggedCamera::~CLoggedCamera() {
    control.reset();
    ackIn.reset();
    commandOut.reset();
    eventIn.reset();
    m_system.reset();
    ZvSim::U3VRemoveCamera(camera);
}

// Out endpoint 0x01 comes before in endpoint 0x81, each halted and then reset. A count of 2 gives
// eight entries, 0 an empty list.
std::vector<std::string> ControlResyncs(size_t count) {
    std::vector<std::string> calls;
    for (size_t i = 0; i < count; ++i)
        calls.insert(calls.end(), {"halt 0x01", "reset 0x01", "halt 0x81", "reset 0x81"});
    return calls;
}

// Writes the header fields little-endian: prefix at 0, status at 4, acknowledge id at 6, SCD
// length at 8, request id at 10. The SCD follows the header, so its length field always agrees
// with the data given.
std::vector<uint8_t> MakeAck(uint16_t status, uint16_t ackId, uint16_t requestId, const std::vector<uint8_t>& scd) {
    std::vector<uint8_t> packet(U3V::U3V_HEADER_SIZE + scd.size(), 0);
    U3V::StoreLE(packet.data(), U3V::U3VC_PREFIX, 4);
    U3V::StoreLE(packet.data() + 4, status, 2);
    U3V::StoreLE(packet.data() + 6, ackId, 2);
    U3V::StoreLE(packet.data() + 8, scd.size(), 2);
    U3V::StoreLE(packet.data() + 10, requestId, 2);
    std::copy(scd.begin(), scd.end(), packet.begin() + U3V::U3V_HEADER_SIZE);
    return packet;
}

// The timeout fills the last two of four SCD bytes, low byte first: 500 ms is 0x01F4 and is stored
// as 0xF4, 0x01.
std::vector<uint8_t> MakePendingAck(uint16_t requestId, uint16_t timeoutMs) {
    return MakeAck(0, U3V::PENDING_ACK, requestId,
                   {0, 0, static_cast<uint8_t>(timeoutMs), static_cast<uint8_t>(timeoutMs >> 8)});
}

RECEIVE_ACTION Inject(const std::vector<uint8_t>& packet) {
    // The packet is captured by value, so the action may outlive the caller's vector. It is cut to
    // the space offered: 16 bytes into a length of 12 deliver 12 and report 12.
    return [packet](uint8_t* buffer, uint32_t* length, uint32_t) {
        *length = std::min<uint32_t>(*length, static_cast<uint32_t>(packet.size()));
        std::memcpy(buffer, packet.data(), *length);
    };
}

RECEIVE_ACTION TamperDeviceAnswer(CLoggedBulk& endpoint, std::function<void(uint8_t*, uint32_t*)> tamper) {
    // The endpoint is captured by reference and must outlive the action.
    return [&endpoint, tamper](uint8_t* buffer, uint32_t* length, uint32_t timeout) {
        // Calling XferData here instead would take the next action, and as a standing action it
        // would call itself without end. If the device transfer throws, the tamper is not run.
        endpoint.DeviceXfer(buffer, length, timeout);
        tamper(buffer, length);
    };
}

// The condition is tested at least once, even with a limit of 0, and once more after the last
// sleep. The wait can therefore run past the limit by about one 5 ms sleep plus the time the
// condition takes.
bool Eventually(const std::function<bool()>& condition, uint32_t milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace ZvTest
