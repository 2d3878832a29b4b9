// A small feature tree over a memory port: every visibility, a node two categories list, a
// category whose features are all guru, a polled node, a node whose read fails, and the nodes
// the tree leaves out.
#pragma once

#include <GenApi/GenApi.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardItem>
#include <QTemporaryDir>
#include <cstring>

#include "MemoryPort.h"
#include "featurewindow/RootNodeEntry.h"
#include "mainwindow/AppSettingManager.h"

// Several nodes share a register: GuruOnly, ChunkFrameID, Unimplemented, Hidden, DeepValue and
// UnderSecret all take their value from GuruReg, so a write through one changes what the others
// read. Fire is locked by FlagReg, the register behind Flag, so setting Flag to its OnValue 1
// locks the command. Unimplemented goes by Zero, a constant 0. BrokenReg sits at 0x20000, far
// above the other registers, which end at 0x3F. BadMax is in no category and has to be fetched by
// name: its value comes from Width's register, but its maximum comes from BrokenReg.
inline const char* const TreeDescription = R"XML(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TreeCam" VendorName="Zorvin" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="tree"
    ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>ImageFormat</pFeature><pFeature>Shared</pFeature><pFeature>Deep</pFeature>
    <pFeature>Secret</pFeature><pFeature>Status</pFeature>
  </Category>
  <Category Name="ImageFormat"><DisplayName>Image Format</DisplayName>
    <pFeature>Width</pFeature><pFeature>Gain</pFeature><pFeature>Mode</pFeature><pFeature>Selector</pFeature>
    <pFeature>Fire</pFeature><pFeature>Label</pFeature><pFeature>Flag</pFeature><pFeature>GuruOnly</pFeature>
    <pFeature>ChunkFrameID</pFeature><pFeature>Unimplemented</pFeature><pFeature>Raw</pFeature>
    <pFeature>Hidden</pFeature>
  </Category>
  <Category Name="Shared"><pFeature>Width</pFeature></Category>
  <Category Name="Deep"><Visibility>Expert</Visibility><pFeature>DeepValue</pFeature></Category>
  <Category Name="Secret"><Visibility>Invisible</Visibility><pFeature>UnderSecret</pFeature></Category>
  <Category Name="Status"><pFeature>Ticks</pFeature><pFeature>Temperature</pFeature><pFeature>Broken</pFeature></Category>
  <Port Name="Device"/>
  <Integer Name="Width"><DisplayName>Width</DisplayName><Description>Image width &lt;px&gt;</Description>
    <pValue>WidthReg</pValue><Min>16</Min><Max>4095</Max><Inc>1</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="Gain"><Visibility>Expert</Visibility><pValue>GainReg</pValue><Min>0</Min><Max>24</Max><Inc>0.5</Inc><Unit>dB</Unit></Float>
  <FloatReg Name="GainReg"><Address>0x08</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Enumeration Name="Mode"><Visibility>Expert</Visibility><pSelected>Gain</pSelected>
    <EnumEntry Name="Low"><Value>10</Value></EnumEntry>
    <EnumEntry Name="High"><Value>255</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Selector"><pSelected>Width</pSelected><pValue>SelectorReg</pValue><Min>0</Min><Max>65535</Max></Integer>
  <IntReg Name="SelectorReg"><Address>0x14</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="Fire"><pIsLocked>FlagReg</pIsLocked><pValue>FireReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="FireReg"><Address>0x18</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Label"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
  <Boolean Name="Flag"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="FlagReg"><Address>0x28</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="GuruOnly"><Visibility>Guru</Visibility><pValue>GuruReg</pValue><Min>-32768</Min><Max>32767</Max></Integer>
  <IntReg Name="GuruReg"><Address>0x2C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="ChunkFrameID"><pValue>GuruReg</pValue></Integer>
  <Integer Name="Unimplemented"><pIsImplemented>Zero</pIsImplemented><pValue>GuruReg</pValue></Integer>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Register Name="Raw"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
  <Integer Name="Hidden"><Visibility>Invisible</Visibility><pValue>GuruReg</pValue></Integer>
  <Integer Name="DeepValue"><Visibility>Guru</Visibility><pValue>GuruReg</pValue></Integer>
  <Integer Name="UnderSecret"><pValue>GuruReg</pValue></Integer>
  <Integer Name="Ticks"><pValue>TicksReg</pValue><PollingTime>100</PollingTime></Integer>
  <IntReg Name="TicksReg"><Address>0x34</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="Temperature"><pValue>TemperatureReg</pValue><Min>-50</Min><Max>150</Max></Float>
  <FloatReg Name="TemperatureReg"><Address>0x38</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Integer Name="BadMax"><pValue>WidthReg</pValue><Min>0</Min><pMax>BrokenReg</pMax></Integer>
  <Integer Name="Broken"><pValue>BrokenReg</pValue></Integer>
  <IntReg Name="BrokenReg"><Address>0x20000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)XML";

// The description over a memory port with a few starting values.
class CTreeNodeMap {
public:
    // The description is loaded first because the port is attached by name to its Device node. The
    // values go in before any node is read, so the first read finds them.
    CTreeNodeMap() {
        map._LoadXMLFromString(TreeDescription);
        map._Connect(&port, "Device");
        port.Store32LE(0x00, 640);
        // 10 is the value of Mode's Low entry; a number other than 10 or 255 would match no entry.
        port.Store32LE(0x10, 10);
        // Ticks has a polling time of 100 ms, so a count changed here later shows once the map is
        // polled with that much time elapsed.
        port.Store32LE(0x34, 1);
        // Five steps of Gain's 0.5 increment, inside its range of 0 to 24.
        StoreDouble(0x08, 2.5);
        StoreDouble(0x38, 36.6);
        // The fourth byte is the closing null, so Label reads "cam" whatever the rest of its
        // 8-byte register holds.
        std::memcpy(port.memory.data() + 0x20, "cam", 4);
    }
    // Copies the bytes in the host's order, which matches the LittleEndian float registers on a
    // little-endian machine. This bypasses GenApi: a node that has cached its value keeps it until
    // it is invalidated. The caller must keep address + 8 within the memory.
    void StoreDouble(size_t address, double value) { std::memcpy(port.memory.data() + address, &value, 8); }
    // Null when the description has no node of that name. The node belongs to the map, so do not
    // keep it past this object.
    GenApi::INode* Node(const char* name) { return map._GetNode(name); }
    std::vector<RootNodeEntry> Roots(const char* title = "Remote Device") { return {{Node("Root"), title}}; }

    // Declared before the map, so it is built first and destroyed last: the map holds a pointer to
    // it once connected.
    CMemoryPort port;
    GenApi::CNodeMapRef map{"Device"};
};

// The language the feature trees take from the start-up settings.
inline void SetStartupLanguage(int language) {
    // The folder is deleted on return. ReadSettings has copied the values out by then, though
    // CurrentDirectory goes on naming the deleted folder.
    QTemporaryDir folder;
    const QString path = folder.path() + "/settings.ini";
    {
        // The inner block ends this object before the read: its destructor writes the values to
        // disk.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("Language", language);
        settings.setValue("CurrentDirectory", folder.path());
    }
    // Replaces the settings of the whole process, so the language holds for later tests until the
    // next call. The window keys are absent, so the window gets its default place.
    CAppSettingManager::ReadSettings(path);
}

// The child row of a parent item whose name cell reads the text; null when there is none.
inline QStandardItem* ChildByText(QStandardItem* parent, const QString& text, int column = 0) {
    // A null parent skips the loop, so calls can be nested to walk down a path without checks
    // between the levels. Only direct children are compared, and the first match wins.
    for (int row = 0; parent != nullptr && row < parent->rowCount(); ++row) {
        QStandardItem* name = parent->child(row, 0);
        if (name != nullptr && name->text() == text) {
            // Column picks another cell of the matched row, such as 1 for the one beside the name;
            // it is null if that cell has no item.
            return parent->child(row, column);
        }
    }
    return nullptr;
}
