// The serial port the port information chooses, whatever the drop file names.
#include "door/door_internal.h"
#include "door_fixture.h"

class PortChoice : public DoorFixture {};

TEST_F(PortChoice, ComNOpensTtySOfThatNumberWhateverTheDropFileSays) {
  struct Case {
    std::string drop_port;
    std::optional<std::string> port_info;
    std::string device;
  } cases[] = {
      {"COM1:", "COM2", "/dev/ttyS1"},  // the modem set-up on the second port
      {"COM1:", "com4", "/dev/ttyS3"},
      {"COM3:", "COM1:", "/dev/ttyS0"},
      {"COM2:", "  COM3 ", "/dev/ttyS2"},
      {"COM2:", "", "/dev/ttyS1"},  // nothing said: the drop file's port
      {"COM2:", "COMX", "/dev/ttyS1"},
      {"COM2:", "COM5", "/dev/ttyS1"},  // not one of the four
      {"COM2:", std::nullopt, "/dev/ttyS1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop_port + " " + c.port_info.value_or("-"));
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    ASSERT_EQ(door_open(fresh, write_file("DOOR.SYS", door_sys({{1, c.drop_port}})), c.port_info), 0);
    EXPECT_EQ(fresh.internals->serial_device, c.device);
    EXPECT_EQ(fresh.local_session, 0);
  }
}
