<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CZvGigeIPConfig</name>
    <message>
        <source>ZvGigeIPConfig</source>
        <translation>GigE IP 配置工具</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>关于(&amp;A)</translation>
    </message>
</context>
<context>
    <name>CIPConfigWnd</name>
    <message>
        <source>Refresh Devices</source>
        <translation>刷新设备</translation>
    </message>
    <message>
        <source>Static IP</source>
        <translation>静态 IP</translation>
    </message>
    <message>
        <source>IP Address </source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>默认网关</translation>
    </message>
    <message>
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message>
        <source>LLA</source>
        <translation>LLA</translation>
    </message>
    <message>
        <source>Device User ID</source>
        <translation>设备用户名</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to create IP configuration window</source>
        <translation>创建 IP 配置窗口失败</translation>
    </message>
</context>
<context>
    <name>CDeviceTreeWnd</name>
    <message>
        <source>System</source>
        <translation>系统</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Build devicelist error!</source>
        <translation>生成设备列表失败！</translation>
    </message>
    <message>
        <source>Failed to create device list window</source>
        <translation>创建设备列表窗口失败</translation>
    </message>
    <message>
        <source>Null pointer to CInterface!</source>
        <translation>网卡对象为空！</translation>
    </message>
    <message>
        <source>Null pointer to CDevice!</source>
        <translation>设备对象为空！</translation>
    </message>
</context>
<context>
    <name>CDeviceInfoWnd</name>
    <message>
        <source>Failed to create device list window</source>
        <translation>创建设备列表窗口失败</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Version: %1&lt;br&gt;&lt;br&gt;Copyright (C) %2 the ZorvinView developers.</source>
        <translation>版本：%1&lt;br&gt;&lt;br&gt;版权所有 (C) %2 ZorvinView 开发者。</translation>
    </message>
    <message>
        <source>About </source>
        <translation>关于 </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Another program controls this camera and will lose it when its IP configuration changes.Are you sure you want to continue?</source>
        <translation>另一个程序正在控制此相机，更改其 IP 配置后该程序将失去相机。确定要继续吗？</translation>
    </message>
    <message>
        <source>The camera kept its own IP address %1 and did not take %2. Check that the address is free and fits the camera&apos;s network, then try again.</source>
        <translation>相机保留了自己的 IP 地址 %1，没有采用 %2。请确认该地址空闲且适合相机所在的网络，然后重试。</translation>
    </message>
    <message>
        <source>The IP Configuration is conflict with other devices including pc.Are you sure you want to continue?</source>
        <translation>该 IP 配置与其他设备（包括计算机）冲突。确定要继续吗？</translation>
    </message>
    <message>
        <source>The IP Configuration may be incompatible with your Interface settings.Are you sure you want to continue?</source>
        <translation>该 IP 配置可能与网卡设置不兼容。确定要继续吗？</translation>
    </message>
    <message>
        <source>The IP address is this PC's own address. Choose another address for the camera.</source>
        <translation>该 IP 地址是本计算机自己的地址。请为相机选择其他地址。</translation>
    </message>
    <message>
        <source>The gateway is outside the subnet of the IP address and subnet mask.</source>
        <translation>网关不在 IP 地址和子网掩码所确定的子网内。</translation>
    </message>
    <message>
        <source>The string of User Define Name should be all ASCII.</source>
        <translation>设备用户名只能包含 ASCII 字符。</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Display Name</source>
        <translation>显示名称</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>GateWay</source>
        <translation>默认网关</translation>
    </message>
    <message>
        <source>Vender</source>
        <translation>厂商</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>Device User ID</source>
        <translation>设备用户名</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Access</source>
        <translation>访问权限</translation>
    </message>
    <message>
        <source>MAC Address</source>
        <translation>MAC 地址</translation>
    </message>
    <message>
        <source>IP Configuration</source>
        <translation>IP 配置</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>默认网关</translation>
    </message>
    <message>
        <source>Read/Write</source>
        <translation>读写</translation>
    </message>
    <message>
        <source>Read Only</source>
        <translation>只读</translation>
    </message>
    <message>
        <source>No Access</source>
        <translation>不可访问</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>LLA</source>
        <translation>LLA</translation>
    </message>
    <message>
        <source>Static IP</source>
        <translation>静态 IP</translation>
    </message>
    <message>
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message>
        <source>UnKnown</source>
        <translation>未知模式</translation>
    </message>
    <message>
        <source>Not enough memory!</source>
        <translation>内存不足！</translation>
    </message>
    <message>
        <source>Unexpected error!</source>
        <translation>意外错误！</translation>
    </message>
</context>
</TS>
