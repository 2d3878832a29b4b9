// A small camera description with one feature of each kind, over registers from address 0.
#pragma once

#include <cstring>
#include <string>

// Supplies tests with a description text and the register bytes to go with it; the addresses in
// one must match the offsets in the other. Width, Gain, PixelFormat, ReverseX and AcquisitionStart
// reach the port through register nodes of their own, while ExposureTime holds its value in the
// map and needs no register. Zero, which holds 0, serves as a switch: it makes Hidden and the
// Retired entry not implemented and the BayerRG8 entry not available, so tests can meet features
// and entries that are out of use.
inline const char* const kCameraDescription = R"XML(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="FeatureCam" VendorName="Zorvin" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="test"
    ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>Width</pFeature><pFeature>Gain</pFeature><pFeature>ExposureTime</pFeature>
    <pFeature>PixelFormat</pFeature><pFeature>ReverseX</pFeature><pFeature>DeviceUserID</pFeature>
    <pFeature>LUTBlock</pFeature><pFeature>AcquisitionStart</pFeature><pFeature>Hidden</pFeature>
    <pFeature>SensorWidth</pFeature>
  </Category>
  <Integer Name="Width">
    <DisplayName>Image Width</DisplayName>
    <pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>4</Inc>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="SensorWidth">
    <Address>0x30</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Hidden"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Float Name="Gain"><pValue>GainReg</pValue><Min>0</Min><Max>24</Max><Inc>0.5</Inc><Unit>dB</Unit></Float>
  <FloatReg Name="GainReg">
    <Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Float Name="ExposureTime"><Value>100</Value><Min>10</Min><Max>1000</Max><Unit>us</Unit></Float>
  <Enumeration Name="PixelFormat">
    <EnumEntry Name="Mono8"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Mono16"><Value>2</Value></EnumEntry>
    <EnumEntry Name="BayerRG8"><pIsAvailable>Zero</pIsAvailable><Value>3</Value></EnumEntry>
    <EnumEntry Name="Retired"><pIsImplemented>Zero</pIsImplemented><Value>4</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg">
    <Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="ReverseX"><pValue>ReverseXReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="ReverseXReg">
    <Address>0xC</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <StringReg Name="DeviceUserID">
    <Address>0x10</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Register Name="LUTBlock">
    <Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </Register>
  <Command Name="AcquisitionStart"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg">
    <Address>0x28</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)XML";

// Register contents the description starts from: Width 640, Gain 6.0 dB, Mono8, SensorWidth 1280.
inline std::string CameraRegisters() {
    // These 64 zero bytes cover the last register, which ends at 0x34. Zero is also a real
    // starting value: ReverseX at 0xC reads as its OffValue.
    std::string memory(0x40, '\0');
    // Width is stored low byte first: 0x80 and 0x02 make 0x0280, which is 640, within 16 to 4096
    // and 156 steps of 4 above the minimum.
    memory[0] = static_cast<char>(0x80);
    memory[1] = 0x02;
    const float gain = 6.0f;
    // The float is copied in host byte order, so the host must be little-endian to agree with
    // GainReg.
    memcpy(&memory[4], &gain, 4);
    memory[8] = 1;
    // Five characters of a 16-byte field; the zeros after them end the string.
    memcpy(&memory[0x10], "cam-1", 5);
    memory[0x30] = 0x00;
    // 0x00 and 0x05 make 0x0500, which is 1280; the register is read-only, so the node map cannot
    // change this value.
    memory[0x31] = 0x05;
    return memory;
}
