#pragma once
// A description that uses every supported node kind, shared by the tests.
inline const char* const TestDescription = R"XML(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TestCam" VendorName="Zorvin" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="test"
    ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>ImageFormat</pFeature>
    <pFeature>Acquisition</pFeature>
    <pFeature>DeviceControl</pFeature>
  </Category>
  <Category Name="ImageFormat" NameSpace="Standard">
    <pFeature>Width</pFeature><pFeature>Height</pFeature><pFeature>Binning</pFeature>
    <pFeature>PixelFormat</pFeature><pFeature>PayloadSize</pFeature><pFeature>OffsetXHalf</pFeature>
    <pFeature>ReverseX</pFeature><pFeature>FlagB</pFeature>
  </Category>
  <Category Name="Acquisition">
    <pFeature>ExposureTime</pFeature><pFeature>FrameTime</pFeature><pFeature>GainAbs</pFeature>
    <pFeature>Temperature</pFeature><pFeature>AcquisitionStart</pFeature><pFeature>LUTIndex</pFeature>
    <pFeature>LUTValue</pFeature><pFeature>LUTValueAll</pFeature>
  </Category>
  <Group Comment="device">
    <Category Name="DeviceControl">
      <pFeature>DeviceVendorName</pFeature><pFeature>DeviceUserID</pFeature>
      <pFeature>IndexedValue</pFeature><pFeature>InvalidatedByWidth</pFeature>
      <pFeature>AddressByFormula</pFeature><pFeature>NotImplemented</pFeature><pFeature>NotAvailable</pFeature>
    </Category>
  </Group>

  <Integer Name="Width" NameSpace="Standard">
    <ToolTip>Image width</ToolTip>
    <Description>Width of the image in pixels.</Description>
    <DisplayName>Image Width</DisplayName>
    <Visibility>Beginner</Visibility>
    <pIsLocked>TLParamsLocked</pIsLocked>
    <Streamable>Yes</Streamable>
    <pValue>WidthReg</pValue>
    <Min>16</Min>
    <pMax>WidthMax</pMax>
    <Inc>4</Inc>
    <Unit>px</Unit>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="WidthMax"><Visibility>Invisible</Visibility><Value>4096</Value></Integer>
  <Integer Name="TLParamsLocked"><Visibility>Invisible</Visibility><Value>0</Value><Min>0</Min><Max>1</Max></Integer>

  <Integer Name="Height" NameSpace="Standard">
    <Visibility>Expert</Visibility>
    <Streamable>Yes</Streamable>
    <pValue>HeightReg</pValue><Min>1</Min><Max>2048</Max>
  </Integer>
  <MaskedIntReg Name="HeightReg">
    <Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <LSB>0</LSB><MSB>15</MSB><Endianess>LittleEndian</Endianess>
  </MaskedIntReg>
  <MaskedIntReg Name="Binning">
    <Visibility>Guru</Visibility>
    <Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <LSB>16</LSB><MSB>19</MSB>
  </MaskedIntReg>

  <Enumeration Name="PixelFormat" NameSpace="Standard">
    <EnumEntry Name="Mono8" NameSpace="Standard"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="Mono16" NameSpace="Standard"><Value>0x01100007</Value></EnumEntry>
    <EnumEntry Name="BayerRG8" NameSpace="Standard"><pIsAvailable>ColorAvailable</pIsAvailable><Value>0x01080009</Value></EnumEntry>
    <EnumEntry Name="Hidden"><pIsImplemented>Zero</pIsImplemented><Value>7</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
    <pSelected>PayloadSize</pSelected>
    <Streamable>Yes</Streamable>
  </Enumeration>
  <IntReg Name="PixelFormatReg">
    <Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </IntReg>
  <Boolean Name="ColorAvailable"><Value>0</Value></Boolean>
  <Integer Name="Zero"><Value>0</Value></Integer>

  <IntSwissKnife Name="PayloadSize" NameSpace="Standard">
    <pVariable Name="W">Width</pVariable>
    <pVariable Name="H">Height</pVariable>
    <pVariable Name="PF">PixelFormat</pVariable>
    <Formula>W * H * ((PF &gt;&gt; 16) &amp; 0xFF) / 8</Formula>
  </IntSwissKnife>

  <Float Name="ExposureTime" NameSpace="Standard">
    <Streamable>Yes</Streamable>
    <pValue>ExposureConverter</pValue><Min>10</Min><Max>1000000</Max><Unit>us</Unit>
  </Float>
  <Converter Name="ExposureConverter">
    <pVariable Name="SCALE">ExposureScale</pVariable>
    <FormulaTo>FROM / SCALE</FormulaTo>
    <FormulaFrom>TO * SCALE</FormulaFrom>
    <pValue>ExposureReg</pValue>
    <Slope>Increasing</Slope>
  </Converter>
  <Float Name="ExposureScale"><Value>10.0</Value></Float>
  <IntReg Name="ExposureReg">
    <Address>0x10C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </IntReg>
  <SwissKnife Name="FrameTime">
    <pVariable Name="E">ExposureTime</pVariable>
    <Constant Name="HALF">0.5</Constant>
    <Expression Name="MS">E / 1000</Expression>
    <Formula>MS + HALF</Formula>
  </SwissKnife>

  <IntConverter Name="OffsetXHalf">
    <FormulaTo>FROM * 2</FormulaTo><FormulaFrom>TO / 2</FormulaFrom><pValue>OffsetXReg</pValue>
  </IntConverter>
  <IntReg Name="OffsetXReg">
    <Address>0x110</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>WriteAround</Cachable>
  </IntReg>

  <Float Name="GainAbs"><pValue>GainReg</pValue><Min>0</Min><Max>24</Max><Inc>0.5</Inc></Float>
  <FloatReg Name="GainReg">
    <Address>0x118</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <FloatReg Name="Temperature">
    <Address>0x120</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><PollingTime>1000</PollingTime>
  </FloatReg>

  <Command Name="AcquisitionStart" NameSpace="Standard">
    <pValue>AcqStartReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="AcqStartReg">
    <Address>0x130</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
  </IntReg>

  <String Name="DeviceVendorName"><ImposedAccessMode>RO</ImposedAccessMode><Value>Zorvin &amp; Co</Value></String>
  <StringReg Name="DeviceUserID">
    <Streamable>Yes</Streamable>
    <Address>0x140</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>

  <Integer Name="LUTIndex"><Value>0</Value><Min>0</Min><Max>3</Max><pSelected>LUTValue</pSelected></Integer>
  <IntReg Name="LUTValue">
    <Address>0x200</Address><pIndex Offset="4">LUTIndex</pIndex><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort>
  </IntReg>
  <Register Name="LUTValueAll">
    <Address>0x200</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </Register>

  <StructReg Comment="Flags">
    <Address>0x150</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
    <StructEntry Name="FlagA"><Bit>31</Bit></StructEntry>
    <StructEntry Name="FlagB"><LSB>23</LSB><MSB>16</MSB><Sign>Signed</Sign></StructEntry>
  </StructReg>
  <Boolean Name="ReverseX"><Streamable>Yes</Streamable><pValue>FlagA</pValue></Boolean>

  <Integer Name="IndexedValue">
    <pIndex>LUTIndex</pIndex>
    <ValueIndexed Index="0">10</ValueIndexed>
    <pValueIndexed Index="1">WidthMax</pValueIndexed>
    <ValueDefault>99</ValueDefault>
  </Integer>
  <Integer Name="InvalidatedByWidth"><pValue>PlainReg</pValue><pValueCopy>CopyReg</pValueCopy></Integer>
  <IntReg Name="CopyReg">
    <Address>0x164</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </IntReg>
  <IntReg Name="PlainReg">
    <pInvalidator>Width</pInvalidator>
    <Address>0x160</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </IntReg>
  <IntReg Name="AddressByFormula">
    <IntSwissKnife>
      <pVariable Name="I">LUTIndex</pVariable>
      <Formula>0x300 + I * 8</Formula>
    </IntSwissKnife>
    <Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </IntReg>
  <Integer Name="NotImplemented"><pIsImplemented>Zero</pIsImplemented><Value>5</Value></Integer>
  <Integer Name="NotAvailable"><pIsAvailable>Zero</pIsAvailable><Value>5</Value></Integer>

  <Port Name="Device"/>
</RegisterDescription>
)XML";
