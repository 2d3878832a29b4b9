// Simulated cameras live in their process: two processes' cameras of one serial are two cameras,
// while a second open in one process is refused.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "CameraFixture.h"
#include "os/ProcessFlag.h"

namespace {

// Runs the helper in a child process with a simulated camera of the given serial number.
std::string OpenInOtherProcess(const std::string& cti, const char* mode, const std::string& serial) {
    int output[2];
    if (pipe(output) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        execl(ZV_OPEN_HELPER_PATH, ZV_OPEN_HELPER_PATH, cti.c_str(), mode, serial.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char chunk[64];
    for (ssize_t got; (got = read(output[0], chunk, sizeof(chunk))) > 0;) text.append(chunk, static_cast<size_t>(got));
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "helper failed " + std::to_string(status);
    return text.substr(0, text.find('\n'));
}

}  // namespace

TEST_F(CameraTest, AnotherProcessHasItsOwnSimulatedCameraOfTheSameSerial) {
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS);
    EXPECT_EQ(OpenInOtherProcess(ctiPath, "id", Serial(1)), "0");
    EXPECT_EQ(OpenInOtherProcess(ctiPath, "path", Serial(1)), "0");

    // Within this process the camera stays one: a second open, by either name, is refused.
    DEV_HANDLE second = nullptr;
    EXPECT_EQ(Open(Id(1), &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(Open(m_cameras[0]->DevicePath(), &second), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
    ASSERT_EQ(Open(m_cameras[0]->DevicePath(), &m_dev), GC_ERR_SUCCESS);
}

// The flag's name can be read off the consumer (its serial and process id): another user who takes
// that name first, machine-wide, must not keep the consumer from its own simulated camera.
TEST_F(CameraTest, AFlagNameAnotherUserTakesNeverLocksASimulatedCamera) {
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ZvOS::CProcessFlag squatted(Serial(1) + "@" + std::to_string(getpid()));
    ASSERT_TRUE(squatted.TryAcquire());
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS);
    DEV_HANDLE second = nullptr;
    EXPECT_EQ(Open(Id(1), &second), GC_ERR_RESOURCE_IN_USE);
}
