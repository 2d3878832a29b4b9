// Firmware upgrade through the exports on a simulated camera: restart into the upgrade
// application and reopen, erase and write the flash with read-back, and leave again.
#include <cstring>
#include <vector>

#include "CameraFixture.h"

namespace {

constexpr uint64_t kFlash = 0x4000000;
constexpr uint64_t kUpgradeControl = ZvSim::U3VReg::UPGRADE_CONTROL;
constexpr uint64_t kUpgradeMode = ZvSim::U3VReg::UPGRADE_MODE;
// The tests expect this camera status to come back unchanged as the result of the export.
constexpr uint16_t kRefused = ZvSim::U3V_STATUS_INVALID_ADDRESS;
constexpr uint16_t kReadMemAck = 0x0801;
constexpr uint16_t kWriteMemAck = 0x0803;

// The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 but byte
// 1024 is 4, so a piece written at a wrong offset shows up in the comparison.
std::vector<uint8_t> Image(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return image;
}

// The command id is stored low byte first: bytes 01 08 give 0x0801, a read acknowledge.
uint16_t AckId(const std::vector<uint8_t>& ack) { return static_cast<uint16_t>(ack[6] | ack[7] << 8); }

}  // namespace

class UpgradeTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        m_camera = AddCameras(1)[0];
        // Shorter than the 100 ms that Enter waits before each look, so the camera is normally
        // back by the first one.
        m_camera->SetRestartDelay(40);
    }

    void TearDown() override {
        // Removed before the base class tears down: a filter can capture locals of the test body
        // by reference, and those are gone by now.
        m_camera->SetAcknowledgeFilter(nullptr);
        CameraTest::TearDown();
    }

    // The first look comes after the camera has left the bus.
    GC_ERROR Enter() { return api.DPEnterUpgradeMode(m_port, 100, 20); }

    // The size must come back unchanged whether the write succeeds or fails, so it is checked here
    // for every caller. The default erase length is the smallest one accepted.
    GC_ERROR Write(const std::vector<uint8_t>& image, uint64_t eraseLength = 1024) {
        size_t size = image.size();
        const GC_ERROR result = api.DPWriteUpgradeFile(m_port, kFlash, image.data(), &size, eraseLength, 0, 0, 0);
        EXPECT_EQ(size, image.size());
        return result;
    }

    uint32_t PortWord(uint64_t address) {
        // A filler that is neither 0 nor 1, so a read that delivers nothing cannot pass for a
        // register value the tests expect.
        uint32_t value = 0xEEEEEEEE;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(m_port, address, &value, &size), GC_ERR_SUCCESS);
        return value;
    }

    std::string LastText() { return LastError().second; }

    // The camera's event channel stays stopped once an upgrade has begun.
    void ExpectEventChannelStopped() {
        EVENT_HANDLE event = nullptr;
        // The result code is a general one; the text below ties the refusal to the stopped event
        // thread.
        EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &event), GC_ERR_ERROR);
        EXPECT_NE(LastText().find("remote device event thread is not started"), std::string::npos);
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
};

TEST_F(UpgradeTest, EnterWriteLeaveLeavesTheFileInTheFlash) {
    OpenFirstCamera();
    // Taken before the restart, to be compared with the value after it.
    const uint32_t generation = m_camera->Generation();
    ASSERT_EQ(Enter(), GC_ERR_SUCCESS) << LastText();
    EXPECT_NE(m_camera->Generation(), generation);  // the camera really restarted
    EXPECT_EQ(PortWord(kUpgradeMode), 0u);          // and runs the upgrade application
    ExpectEventChannelStopped();

    // Fills four erase blocks of 1024 bytes, so that the shorter second write has old contents
    // both to replace and to leave alone.
    const std::vector<uint8_t> old = Image(4096);
    ASSERT_EQ(Write(old), GC_ERR_SUCCESS);
    std::vector<uint8_t> image = Image(2500);
    // Inverting makes each byte differ from the one written there before, so any old byte that
    // survived would be noticed.
    for (uint8_t& byte : image) byte = static_cast<uint8_t>(~byte);
    ASSERT_EQ(Write(image), GC_ERR_SUCCESS);
    EXPECT_EQ(m_camera->Flash(kFlash, 2500), image);
    // 2500 bytes take three erases of 1024, which clear 3072 bytes. The 572 between the image's
    // end and that limit read as erased, and the fourth block keeps the old image.
    EXPECT_EQ(m_camera->Flash(kFlash + 2500, 572), std::vector<uint8_t>(572, 0xFF));  // erased, not written
    EXPECT_EQ(m_camera->Flash(kFlash + 3072, 1024), std::vector<uint8_t>(old.begin() + 3072, old.end()));
    EXPECT_EQ(PortWord(kUpgradeControl), 0u);

    ASSERT_EQ(api.DPLeaveUpgradeMode(m_port), GC_ERR_SUCCESS);
    EXPECT_EQ(PortWord(kUpgradeMode), 1u);
}

// The erase address advances by the erase length until the image is covered, and a partly used
// last block still needs its own command: 4097 bytes in steps of 2048 take three, the third for a
// single byte.
TEST_F(UpgradeTest, EraseCommandsCoverTheImageInEraseLengthSteps) {
    struct ROW {
        size_t size;
        uint64_t eraseLength;
        std::vector<uint64_t> erases;
    };
    const ROW rows[] = {
        {2500, 1024, {kFlash, kFlash + 1024, kFlash + 2048}},
        {1024, 1024, {kFlash}},
        {1025, 1024, {kFlash, kFlash + 1024}},
        {1, 2048, {kFlash}},
        {4097, 2048, {kFlash, kFlash + 2048, kFlash + 4096}},
    };
    OpenFirstCamera();
    ASSERT_EQ(Enter(), GC_ERR_SUCCESS) << LastText();
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " bytes, erase length " << row.eraseLength);
        // The camera's list of erases grows from row to row, so only the part added by this row is
        // compared.
        const size_t before = m_camera->FlashErases().size();
        const std::vector<uint8_t> image = Image(row.size);
        ASSERT_EQ(Write(image, row.eraseLength), GC_ERR_SUCCESS);
        const std::vector<uint64_t> erases = m_camera->FlashErases();
        EXPECT_EQ(std::vector<uint64_t>(erases.begin() + before, erases.end()), row.erases);
        EXPECT_EQ(m_camera->Flash(kFlash, row.size), image);
    }
}

TEST_F(UpgradeTest, EnterChecksItsLimitsBeforeWritingTheMode) {
    struct ROW {
        uint64_t waitMs;
        uint32_t attempts;
        bool accepted;
    };
    // Both upper limits are inclusive: 10000 ms and 20 attempts pass, 10001 and 21 do not. A wait
    // of 0 is allowed, but 0 attempts are not.
    const ROW rows[] = {{10000, 20, true}, {0, 1, true}, {10001, 1, false}, {0, 0, false}, {0, 21, false}};
    OpenFirstCamera();
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.waitMs << " ms, " << row.attempts << " attempts");
        // The camera refuses the mode write, so an accepted call ends there, without a restart.
        m_camera->FailAccess(kUpgradeMode, kRefused, 1, ZvSim::FAULT_ACCESS::Write);
        const uint32_t commands = m_camera->CommandCount();
        const GC_ERROR result = api.DPEnterUpgradeMode(m_port, row.waitMs, row.attempts);
        if (row.accepted) {
            EXPECT_EQ(result, kRefused);
            // The one command is the refused mode write. A rejected call must send none.
            EXPECT_EQ(m_camera->CommandCount(), commands + 1);
        } else {
            EXPECT_EQ(result, GC_ERR_INVALID_PARAMETER);
            EXPECT_NE(LastText().find("Invalid parameter"), std::string::npos);
            EXPECT_EQ(m_camera->CommandCount(), commands);
        }
        // A rejected row never reaches the planted fault, so it has to be removed before the next
        // row plants its own.
        m_camera->ClearFaults();
    }
}

TEST_F(UpgradeTest, WriteRefusesBadArgumentsBeforeTouchingTheCamera) {
    struct ROW {
        bool buffer;
        bool sizePointer;
        size_t size;
        uint64_t eraseLength;
        const char* text;
    };
    // The first row has neither buffer nor size pointer, and its text shows that the buffer is
    // checked first. 1536 is one and a half times the unit of 1024, so it fails as not being a
    // multiple.
    const ROW rows[] = {
        {false, false, 16, 1024, "pBuffer Invalid Parameter"},
        {true, false, 16, 1024, "pui32Size Invalid Parameter"},
        {true, true, 0, 1024, "pui32Size Invalid Parameter"},
        {true, true, 16, 1536, "iOnceEraseLen Invalid Parameter"},
        {true, true, 16, 0, "iOnceEraseLen Invalid Parameter"},
    };
    OpenFirstCamera();
    const std::vector<uint8_t> image = Image(16);
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.text);
        size_t size = row.size;
        const uint32_t commands = m_camera->CommandCount();
        EXPECT_EQ(api.DPWriteUpgradeFile(m_port, kFlash, row.buffer ? image.data() : nullptr,
                                         row.sizePointer ? &size : nullptr, row.eraseLength, 0, 0, 0),
                  GC_ERR_INVALID_PARAMETER);
        EXPECT_NE(LastText().find(row.text), std::string::npos) << LastText();
        // Not even the command that enables flash writes has been sent.
        EXPECT_EQ(m_camera->CommandCount(), commands);
    }
}

TEST_F(UpgradeTest, OnlyTheCameraPortIsAnUpgradeHandle) {
    OpenFirstCamera();
    size_t size = 16;
    const std::vector<uint8_t> image = Image(size);
    // Live handles of other modules, a null pointer and the address of a local variable. The other
    // arguments are valid, so only the handle can be the reason for the refusal.
    for (void* handle : {static_cast<void*>(m_dev), static_cast<void*>(m_if), static_cast<void*>(m_tl),
                         static_cast<void*>(nullptr), static_cast<void*>(&size)}) {
        EXPECT_EQ(api.DPEnterUpgradeMode(handle, 0, 1), GC_ERR_INVALID_HANDLE);
        EXPECT_NE(LastText().find("Invalid handle."), std::string::npos);
        EXPECT_EQ(api.DPWriteUpgradeFile(handle, kFlash, image.data(), &size, 1024, 0, 0, 0), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(api.DPLeaveUpgradeMode(handle), GC_ERR_INVALID_HANDLE);
    }
    // With the library closed, m_port no longer names an open port. The calls must report the
    // missing initialisation, not an invalid handle.
    ASSERT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(api.DPEnterUpgradeMode(m_port, 0, 1), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(api.DPWriteUpgradeFile(m_port, kFlash, image.data(), &size, 1024, 0, 0, 0), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(api.DPLeaveUpgradeMode(m_port), GC_ERR_NOT_INITIALIZED);
}

TEST_F(UpgradeTest, ACameraThatNeverComesBackFailsTheEnter) {
    OpenFirstCamera();
    // A restart far beyond every attempt, however slow a busy machine makes them; closing the
    // camera at the end cuts the restart short.
    m_camera->SetRestartDelay(60000);
    // Three waits of 20 ms are far shorter than the 60 s restart, so each look finds the camera
    // absent and the attempts run out.
    EXPECT_EQ(api.DPEnterUpgradeMode(m_port, 20, 3), GC_ERR_IO);
    EXPECT_NE(LastText().find("Failed to reopen the device"), std::string::npos);
    EXPECT_FALSE(m_camera->IsConnected());  // the mode was written and the camera left the bus
    ExpectEventChannelStopped();
}

// A read-back that differs in the last byte of a piece: a whole piece, or the shorter last one.
TEST_F(UpgradeTest, AReadBackMismatchFailsAndDisablesFlashWrites) {
    struct ROW {
        size_t size;
        uint16_t corruptedLength;
    };
    // Pieces are 1004 bytes here. 2008 bytes make two whole pieces, and the first already fails;
    // 1500 make one of 1004, which passes, and a last one of 496, which fails.
    const ROW rows[] = {{2008, 1004}, {1500, 496}};
    OpenFirstCamera();
    ASSERT_EQ(Enter(), GC_ERR_SUCCESS) << LastText();
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " bytes, piece of " << row.corruptedLength);
        m_camera->SetAcknowledgeFilter([length = row.corruptedLength](const std::vector<uint8_t>& ack) {
            std::vector<uint8_t> sent = ack;
            // An acknowledge is a 12-byte header plus the data, so the length singles out the
            // read-back of the chosen piece. The flipped bit lies in its last data byte, which a
            // comparison one byte short would miss.
            if (AckId(ack) == kReadMemAck && ack.size() == 12u + length) sent.back() ^= 0x01;
            return std::vector<std::vector<uint8_t>>{sent};
        });
        EXPECT_EQ(Write(Image(row.size)), GC_ERR_IO);
        EXPECT_NE(LastText().find("The contents of write and read update file are different"), std::string::npos);
        m_camera->SetAcknowledgeFilter(nullptr);
        // Read after the filter is gone. The write threw before its own disable command, so the 0
        // comes from the guard's destructor.
        EXPECT_EQ(PortWord(kUpgradeControl), 0u);
    }
}

// Every way out after flash writes were enabled disables them again.
TEST_F(UpgradeTest, FailuresOfTheCameraPassThroughWithFlashWritesDisabled) {
    struct ROW {
        const char* step;
        uint64_t address;
        ZvSim::FAULT_ACCESS kind;
    };
    // The rows fail at successive stages: while erasing, while writing and while comparing. 2500
    // bytes split into 1004, 1004 and 492, which puts the second piece at kFlash + 1004. The last
    // row faults reads only, so the write to the same address goes through first.
    const ROW rows[] = {
        {"erase", ZvSim::U3VReg::UPGRADE_ERASE, ZvSim::FAULT_ACCESS::Write},
        {"second piece written", kFlash + 1004, ZvSim::FAULT_ACCESS::Write},
        {"first piece read back", kFlash, ZvSim::FAULT_ACCESS::Read},
    };
    OpenFirstCamera();
    ASSERT_EQ(Enter(), GC_ERR_SUCCESS) << LastText();
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.step);
        m_camera->FailAccess(row.address, kRefused, 1, row.kind);
        // The caller sees the camera's original status, not a result of the clean-up that follows
        // it.
        EXPECT_EQ(Write(Image(2500)), kRefused);
        m_camera->ClearFaults();
        EXPECT_EQ(PortWord(kUpgradeControl), 0u);
    }
}

TEST_F(UpgradeTest, ARefusedFinalDisableIsTriedOnceMore) {
    OpenFirstCamera();
    ASSERT_EQ(Enter(), GC_ERR_SUCCESS) << LastText();
    // Write acknowledges of a one-piece image: enable, erase, piece, disable; the disable is refused.
    int writeAcks = 0;
    m_camera->SetAcknowledgeFilter([&writeAcks](const std::vector<uint8_t>& ack) {
        std::vector<uint8_t> sent = ack;
        // The counter advances only on write acknowledges, because the id is tested first; the
        // read-back in between does not count.
        if (AckId(ack) == kWriteMemAck && ++writeAcks == 4) {
            // The status sits in bytes 4 and 5, low byte first. Only the reply is altered on its
            // way to the host.
            sent[4] = static_cast<uint8_t>(kRefused);
            sent[5] = static_cast<uint8_t>(kRefused >> 8);
        }
        return std::vector<std::vector<uint8_t>>{sent};
    });
    EXPECT_EQ(Write(Image(100)), kRefused);
    m_camera->SetAcknowledgeFilter(nullptr);
    // The guard is dismissed only after the explicit disable succeeds. Here that one throws, so
    // the guard's destructor sends a fifth write, while the caller still gets the first refusal.
    EXPECT_EQ(writeAcks, 5);
}

// Pieces follow the transfer lengths the port was built with, which are bounded like the control
// channel's: a camera reporting giant lengths gets the cap, not a 4 GiB piece.
TEST_F(UpgradeTest, PiecesFollowTheBoundedTransferLengths) {
    struct ROW {
        uint32_t maxCommand;
        uint32_t maxAck;
        size_t size;
        uint32_t pieces;
    };
    // A piece is the smaller of the command length less 20 and the acknowledge length less 12.
    // 1024 and 100 give min(1004, 88) = 88, so 176 bytes take two pieces; 28 and 16 give min(8, 4)
    // = 4, so 10 bytes go as 4, 4 and 2. The giant lengths are capped to a piece of 65527 bytes,
    // and one byte more needs a second.
    const ROW rows[] = {
        {1024, 1024, 1004, 1},       {1024, 1024, 1005, 2},  {1024, 100, 176, 2},
        {0xFFFFFFFF, 0xFFFFFFFF, 65527, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 65528, 2}, {28, 16, 10, 3},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.maxCommand << "/" << row.maxAck << ", " << row.size << " bytes");
        ZvSim::U3V_BOOTSTRAP bootstrap = m_camera->Bootstrap();
        bootstrap.MaxCommandTransferLength = row.maxCommand;
        bootstrap.MaxAcknowledgeTransferLength = row.maxAck;
        // Must precede the open, since the port takes its transfer limits when it is built.
        m_camera->SetBootstrap(bootstrap);
        OpenFirstCamera();
        ASSERT_EQ(Enter(), GC_ERR_SUCCESS) << LastText();
        const std::vector<uint8_t> image = Image(row.size);
        const uint32_t commands = m_camera->CommandCount();
        // The erase length of 66560 is a multiple of 1024 and larger than the biggest image, so
        // each row needs exactly one erase and the command count depends on the pieces alone: 5
        // for one piece, 9 for three.
        ASSERT_EQ(Write(image, 65536 + 1024), GC_ERR_SUCCESS);
        // enable, one erase, a write and a read-back per piece, disable
        EXPECT_EQ(m_camera->CommandCount() - commands, 3 + 2 * row.pieces);
        EXPECT_EQ(m_camera->Flash(kFlash, static_cast<uint32_t>(row.size)), image);
        // Closing the library lets the next row open a new port, which reads that row's lengths.
        ASSERT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    }
}
