// One register description for every module of the fake producer; each module's port answers
// the registers that make sense for it (selected interface or camera, own addresses, ...).
#pragma once

namespace FakeWorld {

// Builds one integer register node by joining string literals, so each argument must itself be a
// literal; a number or a variable would not compile. Address and length go into the XML as
// written. NoCache makes each read go to the port, so a value the fake changes between two reads
// is seen. The sign decides how the same bytes are read: four FF bytes are -1 when Signed and
// 4294967295 when Unsigned. The two selector maxima are Signed, so they can report -1, below the
// selectors' minimum of 0, which an unsigned register could not express.
#define FAKE_INT_REG(name, address, length, access, sign)                                                      \
    "<IntReg Name=\"" name "\"><Address>" address "</Address><Length>" length "</Length><AccessMode>" access  \
    "</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>" sign                               \
    "</Sign><Endianess>LittleEndian</Endianess></IntReg>\n"
// Builds a read-only text register with a fixed length of 32 bytes. The length sets the spacing of
// the addresses: DeviceSerialNumber at 0x100, DeviceVersion at 0x120 and DeviceUserID at 0x140 lie
// exactly 0x20 apart, and the next register starts at 0x160. A longer text field would run into
// its neighbour unless the addresses move too. As with the integer registers, pPort names the
// Device port declared near the end of the XML, and caching is off.
#define FAKE_STRING_REG(name, address)                                                                        \
    "<StringReg Name=\"" name "\"><Address>" address                                                          \
    "</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable>" \
    "</StringReg>\n"

// A selector takes its value from one register and its upper limit from another through pMax, so
// the range follows what the port answers. A command writes its CommandValue 1 to its own
// register. ExposureTime and PixelFormat hold their values in the XML and have no register, so
// using them causes no port access. EventFrameID reads two bytes at address 0 of EventPort, which
// is tied to event 9001, not to the module's registers. Addresses must agree with the code that
// serves the port; the MAC registers take 8 bytes, so 0x30 reaches up to 0x37.
inline const char* const kModuleDescription =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"FakeModule\" VendorName=\"Zorvin\" StandardNameSpace=\"None\" "
    "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
    "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"fake\" ProductGuid=\"0\" VersionGuid=\"0\" "
    "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
    "<Category Name=\"Root\"><pFeature>InterfaceSelector</pFeature><pFeature>DeviceSelector</pFeature>"
    "<pFeature>DeviceUpdateListMode</pFeature><pFeature>DeviceStopUpdateList</pFeature><pFeature>Width</pFeature>"
    "</Category>\n"
    "<Integer Name=\"InterfaceSelector\"><pValue>InterfaceSelectorReg</pValue><Min>0</Min>"
    "<pMax>InterfaceSelectorMax</pMax></Integer>\n"
    FAKE_INT_REG("InterfaceSelectorReg", "0x0", "4", "RW", "Unsigned")
    FAKE_INT_REG("InterfaceSelectorMax", "0x4", "4", "RO", "Signed")
    FAKE_INT_REG("GevVersionMajor", "0x8", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevVersionMinor", "0xC", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevInterfaceDefaultIPAddress", "0x20", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevInterfaceDefaultSubnetMask", "0x24", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevInterfaceDefaultGateway", "0x28", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevInterfaceMACAddress", "0x30", "8", "RO", "Unsigned")
    "<Integer Name=\"DeviceSelector\"><pValue>DeviceSelectorReg</pValue><Min>0</Min>"
    "<pMax>DeviceSelectorMax</pMax></Integer>\n"
    FAKE_INT_REG("DeviceSelectorReg", "0x40", "4", "RW", "Unsigned")
    FAKE_INT_REG("DeviceSelectorMax", "0x44", "4", "RO", "Signed")
    "<Enumeration Name=\"DeviceUpdateListMode\"><EnumEntry Name=\"LimitedBroadcast\"><Value>0</Value></EnumEntry>"
    "<EnumEntry Name=\"DirectedSubnetBroadcast\"><Value>1</Value></EnumEntry>"
    "<pValue>DeviceUpdateListModeReg</pValue></Enumeration>\n"
    FAKE_INT_REG("DeviceUpdateListModeReg", "0x48", "4", "RW", "Unsigned")
    "<Command Name=\"DeviceStopUpdateList\"><pValue>DeviceStopUpdateListReg</pValue><CommandValue>1</CommandValue>"
    "</Command>\n"
    FAKE_INT_REG("DeviceStopUpdateListReg", "0x4C", "4", "RW", "Unsigned")
    FAKE_STRING_REG("DeviceSerialNumber", "0x100")
    FAKE_STRING_REG("DeviceVersion", "0x120")
    FAKE_STRING_REG("DeviceUserID", "0x140")
    FAKE_INT_REG("GevDeviceIPAddress", "0x160", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevDeviceSubnetMask", "0x164", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevDeviceGateway", "0x168", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevDeviceMACAddress", "0x170", "8", "RO", "Unsigned")
    FAKE_INT_REG("GevInterfaceSubnetIPAddress", "0x180", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevInterfaceSubnetMask", "0x184", "4", "RO", "Unsigned")
    FAKE_INT_REG("GevInterfaceGateway", "0x188", "4", "RO", "Unsigned")
    FAKE_STRING_REG("InterfaceDescription", "0x1A0")
    FAKE_INT_REG("Width", "0x200", "4", "RW", "Unsigned")
    FAKE_INT_REG("TLParamsLocked", "0x204", "4", "RW", "Unsigned")
    FAKE_INT_REG("GevPersistentIPAddress", "0x208", "4", "RW", "Unsigned")
    FAKE_INT_REG("GevPersistentSubnetMask", "0x20C", "4", "RW", "Unsigned")
    FAKE_INT_REG("GevPersistentDefaultGateway", "0x210", "4", "RW", "Unsigned")
    FAKE_INT_REG("PayloadSize", "0x214", "4", "RO", "Unsigned")
    "<Command Name=\"AcquisitionStart\"><pValue>AcquisitionStartReg</pValue><CommandValue>1</CommandValue>"
    "</Command>\n"
    FAKE_INT_REG("AcquisitionStartReg", "0x218", "4", "RW", "Unsigned")
    "<Command Name=\"AcquisitionStop\"><pValue>AcquisitionStopReg</pValue><CommandValue>1</CommandValue>"
    "</Command>\n"
    FAKE_INT_REG("AcquisitionStopReg", "0x21C", "4", "RW", "Unsigned")
    // Texts longer than the C API's fixed fields: a unit of 12 characters, a symbolic name of 74.
    "<Float Name=\"ExposureTime\"><Value>100</Value><Min>10</Min><Max>1000</Max><Unit>microseconds</Unit>"
    "</Float>\n"
    "<Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"Mono8_"
    "WithASymbolicNameLongerThanTheSixtyFourCharacterFieldOfTheEnumRecord\"><Value>1</Value></EnumEntry>"
    "<EnumEntry Name=\"Mono16\"><Value>2</Value></EnumEntry><Value>1</Value></Enumeration>\n"
    "<IntReg Name=\"EventFrameID\"><Address>0</Address><Length>2</Length><AccessMode>RO</AccessMode>"
    "<pPort>EventPort</pPort><Endianess>LittleEndian</Endianess></IntReg>\n"
    "<Port Name=\"EventPort\"><EventID>9001</EventID></Port>\n"
    "<Port Name=\"Device\"/>\n"
    "</RegisterDescription>\n";

#undef FAKE_INT_REG
#undef FAKE_STRING_REG

}  // namespace FakeWorld
