// A small register description with one node of each kind the editors meet, over a memory port.
#pragma once

#include <GenApi/GenApi.h>

#include <QApplication>
#include <QTest>

#include "MemoryPort.h"

// Gives the editor tests a GenICam camera that lives in memory. The XML text maps named features
// onto registers at fixed addresses, and CEditorNodeMap loads it, connects its Device port to a
// CMemoryPort and fills in starting values. Tests then work from both sides: through GenApi nodes,
// which take access modes and ranges from the XML, and directly on the port's bytes, which GenApi
// does not notice. An address in the XML therefore has to agree with the literal addresses in the
// constructor and in the tests. FullRange, Hidden, Unimplemented and Unavailable share FullReg on
// purpose, and Pair and PairToo both read GridReg and TopReg, which the affected-feature test
// depends on.
inline const char* const EditorDescription = R"XML(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="EditorCam" VendorName="Zorvin" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="editors"
    ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>Grid</pFeature><pFeature>Flag</pFeature><pFeature>FullRange</pFeature>
    <pFeature>Unimplemented</pFeature><pFeature>Unavailable</pFeature><pFeature>Hidden</pFeature>
    <pFeature>Top</pFeature><pFeature>Pair</pFeature><pFeature>PairToo</pFeature><pFeature>Sub</pFeature>
  </Category>
  <Category Name="Sub"><pFeature>Grid</pFeature></Category>
  <IntSwissKnife Name="Pair"><pVariable Name="A">GridReg</pVariable><pVariable Name="B">TopReg</pVariable><Formula>A+B</Formula></IntSwissKnife>
  <IntSwissKnife Name="PairToo"><pVariable Name="A">GridReg</pVariable><pVariable Name="B">TopReg</pVariable><Formula>A-B</Formula></IntSwissKnife>
  <Port Name="Device"/>
  <Integer Name="Hidden"><Visibility>Invisible</Visibility><pValue>FullReg</pValue></Integer>
  <Integer Name="Grid"><pValue>GridReg</pValue><Min>-5</Min><Max>100</Max><Inc>10</Inc></Integer>
  <IntReg Name="GridReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Top"><pValue>TopReg</pValue><Min>0</Min><Max>100</Max><Inc>10</Inc></Integer>
  <IntReg Name="TopReg"><Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="FullRange"><pValue>FullReg</pValue><Min>-2147483648</Min><Max>2147483647</Max></Integer>
  <IntReg Name="FullReg"><Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Wide"><pValue>WideReg</pValue><Min>0</Min><Max>4294967296</Max></Integer>
  <IntReg Name="WideReg"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="HexValue"><pValue>HexReg</pValue><Min>0</Min><Max>65535</Max><Representation>HexNumber</Representation></Integer>
  <IntReg Name="HexReg"><Address>0x18</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Address"><pValue>AddressReg</pValue><Min>0</Min><Max>4294967295</Max><Representation>IPV4Address</Representation></Integer>
  <IntReg Name="AddressReg"><Address>0x1C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="GevCurrentSubnetMask"><pValue>MaskReg</pValue><Min>0</Min><Max>4294967295</Max></Integer>
  <IntReg Name="MaskReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="GevMACAddress"><pValue>MacReg</pValue><Min>0</Min><Max>281474976710655</Max></Integer>
  <IntReg Name="MacReg"><Address>0x28</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="Half"><pValue>HalfReg</pValue><Min>0</Min><Max>100</Max><Inc>0.5</Inc><Unit>ms</Unit></Float>
  <FloatReg Name="HalfReg"><Address>0x30</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Float Name="Fine"><pValue>FineReg</pValue><Min>0</Min><Max>1</Max><Inc>0.000001</Inc></Float>
  <FloatReg Name="FineReg"><Address>0x38</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Float Name="Precise"><pValue>PreciseReg</pValue><Min>0</Min><Max>10000</Max><Inc>0.0001</Inc></Float>
  <FloatReg Name="PreciseReg"><Address>0x80</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Float Name="Free"><pValue>FreeReg</pValue><Min>-10</Min><Max>5000</Max></Float>
  <FloatReg Name="FreeReg"><Address>0x40</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Boolean Name="Flag"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="FlagReg"><Address>0x48</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Low"><Value>10</Value></EnumEntry>
    <EnumEntry Name="High"><Value>255</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x4C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="Fire"><DisplayName>Fire Now</DisplayName><pValue>FireReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="FireReg"><Address>0x50</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Text"><Address>0x60</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
  <Register Name="Raw"><Address>0x70</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
  <Integer Name="Unimplemented"><pIsImplemented>Zero</pIsImplemented><pValue>FullReg</pValue></Integer>
  <Integer Name="Unavailable"><pIsAvailable>Zero</pIsAvailable><pValue>FullReg</pValue></Integer>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Integer Name="WriteOnly"><pValue>WriteOnlyReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="WriteOnlyReg"><Address>0x78</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="ReadOnly"><pValue>ReadOnlyReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="ReadOnlyReg"><Address>0x7C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="Unreadable"><Address>0x20000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)XML";

// The description loaded over a memory port with the table's starting values; access counters
// start at zero.
class CEditorNodeMap {
public:
    // The stores go straight into the port's memory and bypass access modes and ranges. Registers
    // without a store here, such as those of Flag, ReadOnly and Precise, keep whatever the port
    // starts with, and the tests expect Flag to read false and ReadOnly to read 0.
    CEditorNodeMap() {
        // Loading has to come before connecting, because _Connect looks up the port node named
        // Device in the loaded description.
        map._LoadXMLFromString(EditorDescription);
        map._Connect(&port, "Device");
        // 5 is one step above Grid's minimum, -5 + 1 * 10, so the start value lies on the
        // increment grid.
        port.Store32LE(0x00, 5);
        port.Store32LE(0x04, 0);
        // This register is shared, so a write through FullRange also changes what Hidden,
        // Unimplemented and Unavailable refer to.
        port.Store32LE(0x08, 7);
        // Wide covers eight bytes, and this stores the low word alone. The node reads 1 as long as
        // the upper word at 0x14 is zero.
        port.Store32LE(0x10, 1);
        port.Store32LE(0x18, 255);
        // One byte per part of the address: C0, A8, 00 and 01 are 192, 168, 0 and 1, shown as
        // 192.168.0.1.
        port.Store32LE(0x1C, 0xC0A80001);
        port.Store32LE(0x20, 0xFFFFFF00);
        // The 8-byte MAC register is little endian, so the low word comes first and the upper word
        // follows at 0x2C. Together they make 0x0123456789AB, shown as 01-23-45-67-89-AB.
        port.Store32LE(0x28, 0x456789AB);
        port.Store32LE(0x2C, 0x0123);
        // 10 is the value of the entry Low, so Mode starts on a valid entry.
        port.Store32LE(0x4C, 10);
        // Three bytes include the terminating zero, so the 4-byte string register reads as "ab"
        // with no leftover character behind it.
        std::memcpy(port.memory.data() + 0x60, "ab", 3);
        StoreDouble(0x30, 2.5);
        StoreDouble(0x38, 0.000003);
        StoreDouble(0x40, 1.5);
        // Has to stay the last step, so that no access counted while loading, connecting or
        // filling shows up in a test's numbers.
        port.reads = port.writes = 0;
    }
    // Copies the host's own byte layout, which matches the LittleEndian float registers on a
    // little-endian machine. The address plus eight bytes must lie inside the port's memory.
    // GenApi is not told of the change, so a node that has already cached its value needs
    // InvalidateNode before it shows the new one.
    void StoreDouble(size_t address, double value) { std::memcpy(port.memory.data() + address, &value, 8); }
    // Reads the register's bytes without going through GenApi, so a test sees what really arrived
    // at the port and not a cached node value. The copy also avoids any demand on the alignment of
    // the address.
    double LoadDouble(size_t address) const {
        double value = 0;
        std::memcpy(&value, port.memory.data() + address, 8);
        return value;
    }
    // GenApi returns null for a name that the description does not contain. Several tests
    // dereference the result at once, so they have to pass names declared in the XML.
    GenApi::INode* Node(const char* name) { return map._GetNode(name); }

    // Declared before the map because members are destroyed in reverse order: the map holds a
    // pointer to this port from _Connect on, so the port has to outlive it.
    CMemoryPort port;
    GenApi::CNodeMapRef map{"Device"};
};
