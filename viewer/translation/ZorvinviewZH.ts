<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CMainWindow</name>
    <message>
        <source>&amp;Settings</source>
        <translation>设置(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;English</source>
        <translation>英语(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Simplified Chinese</source>
        <translation>简体中文(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>Select English</source>
        <translation>选择英语</translation>
    </message>
    <message>
        <source>Select Chinese</source>
        <translation>选择简体中文</translation>
    </message>
    <message>
        <source>Show version and copyright of the application</source>
        <translation>显示程序的版本和版权</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Language Settings will take effect after application restarts</source>
        <translation>语言设置将在程序重新启动后生效</translation>
    </message>
    <message>
        <source>Failed to save settings</source>
        <translation>保存设置失败</translation>
    </message>
    <message>
        <source>Failed to init the application:</source>
        <translation>程序初始化失败：</translation>
    </message>
    <message>
        <source>Initialization failed</source>
        <translation>初始化失败</translation>
    </message>
    <message>
        <source>The system time is invalid.(Valid sysytem time is %1 ~ %2</source>
        <translation>系统时间无效。(有效的系统时间为 %1 ~ %2</translation>
    </message>
    <message>
        <source>Can not get remote or local device&apos;s node map</source>
        <translation>无法获取远程或本地设备的节点表</translation>
    </message>
    <message>
        <source>There is no stream belong to one device</source>
        <translation>该设备没有数据流</translation>
    </message>
    <message>
        <source>Can not get stream&apos;s node map</source>
        <translation>无法获取数据流的节点表</translation>
    </message>
    <message>
        <source>Loading user settings will cause all the changes to the camera lost,do you want to continue?</source>
        <translation>加载用户设置将丢失对相机的所有更改，是否继续？</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Failed to create child window</source>
        <translation>创建子窗口失败</translation>
    </message>
    <message>
        <source>Can not find the child window corresponding to the current stream</source>
        <translation>找不到当前流对应的子窗口</translation>
    </message>
    <message>
        <source>The camera is no longer connected. Check its cable and power, then close it and open it again.</source>
        <translation>相机已不再连接。请检查线缆和电源，然后关闭相机并重新打开。</translation>
    </message>
    <message>
        <source>The feature can not be edited: %1</source>
        <translation>无法编辑该属性：%1</translation>
    </message>
    <message>
        <source>Another program controls this camera. Close that program, or open the camera Read Only (Device &gt; Device Default Open Mode).</source>
        <translation>另一个程序正在控制此相机。请关闭该程序，或以只读方式打开相机（设备 &gt; 设备默认打开模式）。</translation>
    </message>
    <message>
        <source>The camera is no longer connected. Check its cable and power, then update the device list.</source>
        <translation>相机已不再连接。请检查线缆和电源，然后更新设备列表。</translation>
    </message>
    <message>
        <source>The reason may be the camera has disconnected or has ever disconnected with the computer. Please check the connection , close the camera and then open it again.</source>
        <translation>原因可能是相机已经断开或曾经与计算机断开连接。请检查连接，关闭相机后再重新打开。</translation>
    </message>
    <message>
        <source>There is no device selected now!</source>
        <translation>当前没有选中设备！</translation>
    </message>
    <message>
        <source>There is no device selected now</source>
        <translation>当前没有选中设备</translation>
    </message>
    <message>
        <source>Save Device XML</source>
        <translation>保存设备XML</translation>
    </message>
    <message>
        <source>XML Files (*.XML);;</source>
        <translation>XML文件 (*.XML);;</translation>
    </message>
    <message>
        <source>Failed to resolve file name: </source>
        <translation>无法解析文件名：</translation>
    </message>
    <message>
        <source>Failed to create file %1</source>
        <translation>创建文件 %1 失败</translation>
    </message>
    <message>
        <source>Failed to write file: </source>
        <translation>写文件失败：</translation>
    </message>
    <message>
        <source>Please open the device and try again</source>
        <translation>请打开设备后重试</translation>
    </message>
    <message>
        <source>Can not export device settings when acquisition</source>
        <translation>采集时不能导出设备参数</translation>
    </message>
    <message>
        <source>Can not import device settings when acquisition</source>
        <translation>采集时不能导入设备参数</translation>
    </message>
    <message>
        <source>Export device settings</source>
        <translation>导出设备参数</translation>
    </message>
    <message>
        <source>TXT Files (*.txt);;</source>
        <translation>文本文件 (*.txt);;</translation>
    </message>
    <message>
        <source>Text (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>Failed to open file: </source>
        <translation>打开文件失败：</translation>
    </message>
    <message>
        <source>The device settings has exported to </source>
        <translation>设备参数已导出到 </translation>
    </message>
    <message>
        <source>Import device settings</source>
        <translation>导入设备参数</translation>
    </message>
    <message>
        <source>Some features are not imported successfully</source>
        <translation>部分属性未能成功导入</translation>
    </message>
    <message>
        <source>Import device settings succeed</source>
        <translation>导入设备参数成功</translation>
    </message>
    <message>
        <source>&amp;Open Image</source>
        <translation>打开图像(&amp;O)</translation>
    </message>
    <message>
        <source>Open an image</source>
        <translation>打开一幅图像</translation>
    </message>
    <message>
        <source>&amp;Save Image</source>
        <translation>保存图像(&amp;S)</translation>
    </message>
    <message>
        <source>Save the current image</source>
        <translation>保存当前图像</translation>
    </message>
    <message>
        <source>&amp;Import Device Settings</source>
        <translation>导入设备参数(&amp;I)</translation>
    </message>
    <message>
        <source>&amp;Export Device Settings</source>
        <translation>导出设备参数(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Update Device List</source>
        <translation>刷新设备列表(&amp;U)</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>刷新设备列表</translation>
    </message>
    <message>
        <source>&amp;Exclusive</source>
        <translation>独占(&amp;E)</translation>
    </message>
    <message>
        <source>Set device default open mode as exclusive</source>
        <translation>设置设备默认打开模式为独占</translation>
    </message>
    <message>
        <source>&amp;Control</source>
        <translation>控制(&amp;C)</translation>
    </message>
    <message>
        <source>Set device default open mode as control</source>
        <translation>设置设备默认打开模式为控制</translation>
    </message>
    <message>
        <source>&amp;Read Only</source>
        <translation>只读(&amp;R)</translation>
    </message>
    <message>
        <source>Set device default open mode as read only</source>
        <translation>设置设备默认打开模式为只读</translation>
    </message>
    <message>
        <source>&amp;Open Device</source>
        <translation>打开设备(&amp;O)</translation>
    </message>
    <message>
        <source>Open the selected device</source>
        <translation>打开选中的设备</translation>
    </message>
    <message>
        <source>&amp;Close Device</source>
        <translation>关闭设备(&amp;C)</translation>
    </message>
    <message>
        <source>Close the selected device</source>
        <translation>关闭选中的设备</translation>
    </message>
    <message>
        <source>Start &amp;Acquisition</source>
        <translation>开始采集(&amp;A)</translation>
    </message>
    <message>
        <source>Start acquisition</source>
        <translation>开始采集</translation>
    </message>
    <message>
        <source>&amp;Stop Acquisition </source>
        <translation>停止采集(&amp;S)</translation>
    </message>
    <message>
        <source>Stop acquisition</source>
        <translation>停止采集</translation>
    </message>
    <message>
        <source>Auto Update Device &amp;List</source>
        <translation>自动刷新设备列表(&amp;L)</translation>
    </message>
    <message>
        <source>Check this item to update device list automatically</source>
        <translation>勾选此项以自动刷新设备列表</translation>
    </message>
    <message>
        <source>Start Polling &amp;Attribute</source>
        <translation>开始轮询属性(&amp;A)</translation>
    </message>
    <message>
        <source>Check this item to start device&apos;s polling attribute</source>
        <translation>勾选此项以开始轮询设备属性</translation>
    </message>
    <message>
        <source>Save Device &amp;XML</source>
        <translation>保存设备XML(&amp;X)</translation>
    </message>
    <message>
        <source>Save the remote device&apos;s XML</source>
        <translation>保存远端设备的XML</translation>
    </message>
    <message>
        <source>Show &amp;Incomplete Frame</source>
        <translation>显示残帧(&amp;I)</translation>
    </message>
    <message>
        <source>Check this item to show incomplete frame</source>
        <translation>勾选此项以显示残帧</translation>
    </message>
    <message>
        <source>&amp;Standard Toolbar</source>
        <translation>标准工具栏(&amp;S)</translation>
    </message>
    <message>
        <source>Show or hide the standard toolbar</source>
        <translation>显示或隐藏标准工具栏</translation>
    </message>
    <message>
        <source>&amp;Zoom Toolbar</source>
        <translation>缩放工具栏(&amp;Z)</translation>
    </message>
    <message>
        <source>Show or hide the zoom toolbar</source>
        <translation>显示或隐藏缩放工具栏</translation>
    </message>
    <message>
        <source>&amp;Fit Size</source>
        <translation>适合窗口(&amp;F)</translation>
    </message>
    <message>
        <source>Show the image fit for the window</source>
        <translation>按窗口大小显示图像</translation>
    </message>
    <message>
        <source>&amp;Real Size</source>
        <translation>实际大小(&amp;R)</translation>
    </message>
    <message>
        <source>Show the image with its real size</source>
        <translation>按实际大小显示图像</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>放大(&amp;I)</translation>
    </message>
    <message>
        <source>Zoom in the image</source>
        <translation>放大图像</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>缩小(&amp;O)</translation>
    </message>
    <message>
        <source>Zoom out the image</source>
        <translation>缩小图像</translation>
    </message>
    <message>
        <source>Set Valid &amp;Bits for Display</source>
        <translation>设置显示有效位(&amp;B)</translation>
    </message>
    <message>
        <source>Set valid bits of raw image for display</source>
        <translation>设置原始图像用于显示的有效位</translation>
    </message>
    <message>
        <source>Plugin &amp;Manager</source>
        <translation>插件管理(&amp;M)</translation>
    </message>
    <message>
        <source>Open plugin manager dialog</source>
        <translation>打开插件管理对话框</translation>
    </message>
    <message>
        <source>&amp;Tile</source>
        <translation>平铺(&amp;T)</translation>
    </message>
    <message>
        <source>Tile the windows</source>
        <translation>平铺窗口</translation>
    </message>
    <message>
        <source>&amp;Cascade</source>
        <translation>层叠(&amp;C)</translation>
    </message>
    <message>
        <source>Cascade the windows</source>
        <translation>层叠窗口</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>Not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Set Zoom Ratio</source>
        <translation>设置缩放比例</translation>
    </message>
    <message>
        <source>Failed to create toolbar</source>
        <translation>创建工具栏失败</translation>
    </message>
    <message>
        <source>Failed to create status bar</source>
        <translation>创建状态栏失败</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Show or Hide Device List Window</source>
        <translation>显示或隐藏设备列表窗口</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Show or Hide Feature List Window</source>
        <translation>显示或隐藏属性列表窗口</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation>设备(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Device Default Open Mode</source>
        <translation>设备默认打开模式(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation>工具栏(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Zoom</source>
        <translation>缩放(&amp;Z)</translation>
    </message>
    <message>
        <source>&amp;Plugin</source>
        <translation>插件(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>窗口(&amp;W)</translation>
    </message>
    <message>
        <source>Update Device List</source>
        <translation>刷新设备列表</translation>
    </message>
    <message>
        <source>Updating device list ...</source>
        <translation>正在刷新设备列表...</translation>
    </message>
    <message>
        <source>Open Progress</source>
        <translation>打开进度</translation>
    </message>
    <message>
        <source>Opening the Device: &lt;font color = green&gt;%1&lt;/font&gt; ...</source>
        <translation>正在打开设备：&lt;font color = green&gt;%1&lt;/font&gt; ...</translation>
    </message>
    <message>
        <source>There is no device selected</source>
        <translation>没有选中设备</translation>
    </message>
    <message>
        <source>Failed to load some plugins. Details:</source>
        <translation>部分插件加载失败。详细信息：</translation>
    </message>
    <message>
        <source>Show or hide the graphical user interface of %1</source>
        <translation>显示或隐藏%1的图形界面</translation>
    </message>
</context>
<context>
    <name>CInternalChildWindow</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation>打开图像</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>保存图像</translation>
    </message>
    <message>
        <source>Failed to open image: %1</source>
        <translation>打开图像失败：%1</translation>
    </message>
    <message>
        <source>Invalid image size. (The required image size is %1 x %2)</source>
        <translation>图像尺寸无效。（需要的图像尺寸为 %1 x %2）</translation>
    </message>
    <message>
        <source>Image Files (*.bmp);;Image Files (*.jpg);;Image Files (*.png);;Image Files (*.raw)</source>
        <translation>图像文件 (*.bmp);;图像文件 (*.jpg);;图像文件 (*.png);;图像文件 (*.raw)</translation>
    </message>
    <message>
        <source>Saving image...</source>
        <translation>正在保存图像...</translation>
    </message>
    <message>
        <source>The file has been saved to %1</source>
        <translation>文件已保存到 %1</translation>
    </message>
    <message>
        <source>Failed to save image</source>
        <translation>保存图像失败</translation>
    </message>
    <message>
        <source>Failed to save image: %1</source>
        <translation>保存图像失败：%1</translation>
    </message>
    <message>
        <source>Failed to initialize some plugins. Details:</source>
        <translation>部分插件初始化失败。详细信息：</translation>
    </message>
    <message>
        <source>Failed to connnect signals with slots</source>
        <translation>连接信号与槽失败</translation>
    </message>
    <message>
        <source>Failed to create plugin manager</source>
        <translation>创建插件管理器失败</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Version: %1&lt;br&gt;&lt;br&gt;Copyright (C) %2 the ZorvinView developers.</source>
        <translation>版本: %1&lt;br&gt;&lt;br&gt;版权所有 (C) %2 ZorvinView 开发者。</translation>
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
    <name>CYesNoCancelBox</name>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Tooltip</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>CTransFileReader</name>
    <message>
        <source>Invalid translation file</source>
        <translation>无效的翻译文件</translation>
    </message>
</context>
<context>
    <name>CTranslateMap</name>
    <message>
        <source>Unsupported language</source>
        <translation>不支持的语言</translation>
    </message>
</context>
<context>
    <name>CBoolComboBox</name>
    <message>
        <source>Failed to create bool editor</source>
        <translation>创建布尔编辑器失败</translation>
    </message>
</context>
<context>
    <name>CBoolNodeEditor</name>
    <message>
        <source>Failed to create bool editor</source>
        <translation>创建布尔编辑器失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(IBoolean expected)</source>
        <translation>GenApi::INode 类型无效(应为 IBoolean)</translation>
    </message>
</context>
<context>
    <name>CCommandNodeEditor</name>
    <message>
        <source>Failed to create command button</source>
        <translation>创建命令按钮失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(ICommand expected)</source>
        <translation>GenApi::INode 类型无效(应为 ICommand)</translation>
    </message>
</context>
<context>
    <name>CDoubleSpinBox</name>
    <message>
        <source>Failed to connect signals with slots</source>
        <translation>连接信号与槽失败</translation>
    </message>
</context>
<context>
    <name>CEnumComboBox</name>
    <message>
        <source>Failed to create combobox</source>
        <translation>创建下拉框失败</translation>
    </message>
</context>
<context>
    <name>CEnumNodeEditor</name>
    <message>
        <source>Failed to create combobox</source>
        <translation>创建下拉框失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(IEnumeration expected)</source>
        <translation>GenApi::INode 类型无效(应为 IEnumeration)</translation>
    </message>
</context>
<context>
    <name>CFeatureWidget</name>
    <message>
        <source>Invalid Parameter</source>
        <translation>参数无效</translation>
    </message>
</context>
<context>
    <name>CFloatNodeEditor</name>
    <message>
        <source>Failed to create float number editor</source>
        <translation>创建浮点数编辑器失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(IFloat expected)</source>
        <translation>GenApi::INode 类型无效(应为 IFloat)</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(IFloat with increment expected)</source>
        <translation>GenApi::INode 类型无效(应为带步长的 IFloat)</translation>
    </message>
</context>
<context>
    <name>CHexNodeEditor</name>
    <message>
        <source>Failed to create hex integer editor</source>
        <translation>创建十六进制整数编辑器失败</translation>
    </message>
</context>
<context>
    <name>CHexSpinBox</name>
    <message>
        <source>Failed to create hex integer editor</source>
        <translation>创建十六进制整数编辑器失败</translation>
    </message>
</context>
<context>
    <name>CIPv4NodeEditor</name>
    <message>
        <source>Failed to create IP address editor</source>
        <translation>创建 IP 地址编辑器失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type</source>
        <translation>GenApi::INode 类型无效</translation>
    </message>
    <message>
        <source>GenApi::IInteger overflow. The IPv4 integer range is 0x00000000 ~ 0xFFFFFFFF</source>
        <translation>GenApi::IInteger 溢出。IPv4 整数范围为 0x00000000 ~ 0xFFFFFFFF</translation>
    </message>
</context>
<context>
    <name>CInt64Editor</name>
    <message>
        <source>Failed to create integer editor</source>
        <translation>创建整数编辑器失败</translation>
    </message>
</context>
<context>
    <name>CInt64NodeEditor</name>
    <message>
        <source>Failed to create integer editor</source>
        <translation>创建整数编辑器失败</translation>
    </message>
</context>
<context>
    <name>CInt64TimeNodeWriter</name>
    <message>
        <source>Null pointer of GenApi::INode</source>
        <translation>GenApi::INode 空指针</translation>
    </message>
    <message>
        <source>Invalid type of GenApi::INode (GenApi::IInteger expected)</source>
        <translation>GenApi::INode 类型无效(应为 GenApi::IInteger)</translation>
    </message>
    <message>
        <source>Invalid type(qlonglong expected)</source>
        <translation>类型无效(应为 qlonglong)</translation>
    </message>
</context>
<context>
    <name>CIntSpinBox</name>
    <message>
        <source>Failed to connect signals with slots</source>
        <translation>连接信号与槽失败</translation>
    </message>
</context>
<context>
    <name>CIntegerEditor</name>
    <message>
        <source>Failed to create integer editor</source>
        <translation>创建整数编辑器失败</translation>
    </message>
</context>
<context>
    <name>CIntegerNodeEditor</name>
    <message>
        <source>Failed to create integer editor</source>
        <translation>创建整数编辑器失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(GenApi::IInteger expected)</source>
        <translation>GenApi::INode 类型无效(应为 GenApi::IInteger)</translation>
    </message>
    <message>
        <source>GenApi::IInteger overflow. The 32 bit integer range is -2147483648 ~ 2147483647</source>
        <translation>GenApi::IInteger 溢出。32 位整数范围为 -2147483648 ~ 2147483647</translation>
    </message>
</context>
<context>
    <name>CInternalTreeModel</name>
    <message>
        <source>Failed to create feature list window</source>
        <translation>创建属性列表窗口失败</translation>
    </message>
    <message>
        <source>Failed to create feature window</source>
        <translation>创建属性窗口失败</translation>
    </message>
    <message>
        <source>Unknown exception</source>
        <translation>未知异常</translation>
    </message>
</context>
<context>
    <name>CIpv4Editor</name>
    <message>
        <source>Failed to create IPv4 editor</source>
        <translation>创建 IPv4 编辑器失败</translation>
    </message>
</context>
<context>
    <name>CNoIncFloatEditor</name>
    <message>
        <source>Failed to create float editor</source>
        <translation>创建浮点编辑器失败</translation>
    </message>
</context>
<context>
    <name>CNoIncFloatNodeEditor</name>
    <message>
        <source>Failed to create float number editor</source>
        <translation>创建浮点数编辑器失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(IFloat expected)</source>
        <translation>GenApi::INode 类型无效(应为 IFloat)</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(GenApi::IFloat with no increment expected)</source>
        <translation>GenApi::INode 类型无效(应为不带步长的 GenApi::IFloat)</translation>
    </message>
</context>
<context>
    <name>CPropCtrlWnd</name>
    <message>
        <source>Failed to create feature control window</source>
        <translation>创建属性控制窗口失败</translation>
    </message>
    <message>
        <source>Failed to create widgets</source>
        <translation>创建控件失败</translation>
    </message>
    <message>
        <source>Expand all nodes</source>
        <translation>展开所有节点</translation>
    </message>
    <message>
        <source>Collapse all nodes</source>
        <translation>折叠所有节点</translation>
    </message>
    <message>
        <source>Connect failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Visibility</source>
        <translation>可见性</translation>
    </message>
</context>
<context>
    <name>CPropSplitterWnd</name>
    <message>
        <source>Failed to create feature list window</source>
        <translation>创建属性列表窗口失败</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>流</translation>
    </message>
</context>
<context>
    <name>CPropTreeModel</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Failed to create feature list</source>
        <translation>创建属性列表失败</translation>
    </message>
</context>
<context>
    <name>CPropTreeView</name>
    <message>
        <source>Not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Failed to create feature list window</source>
        <translation>创建属性列表窗口失败</translation>
    </message>
</context>
<context>
    <name>CRegisterAgency</name>
    <message>
        <source>Unknown exception</source>
        <translation>未知异常</translation>
    </message>
</context>
<context>
    <name>CStepIntegerSlider</name>
    <message>
        <source>Failed to create integer editor</source>
        <translation>创建整数编辑器失败</translation>
    </message>
</context>
<context>
    <name>CStringNodeEditor</name>
    <message>
        <source>Failed to create string editor</source>
        <translation>创建字符串编辑器失败</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type(IString expected)</source>
        <translation>GenApi::INode 类型无效(应为 IString)</translation>
    </message>
    <message>
        <source>The bytes of the current string has exceeded the maximum</source>
        <translation>当前字符串的字节数已超过最大值</translation>
    </message>
</context>
<context>
    <name>CStringSearchWidget</name>
    <message>
        <source>Input Key Words</source>
        <translation>输入关键字</translation>
    </message>
</context>
<context>
    <name>CTimeNodeWriter</name>
    <message>
        <source>Failed to start timer</source>
        <translation>启动定时器失败</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The packet size %1 is larger than the MTU %2 of the host adapter: such packets arrive only as IP fragments, or never. Set GevSCPSPacketSize to %2 or less, or raise the adapter&apos;s MTU.</source>
        <translation>包大小 %1 大于主机网卡的 MTU %2：这样的包只能以 IP 分片到达，或根本无法到达。请将 GevSCPSPacketSize 设为 %2 或更小，或调大网卡的 MTU。</translation>
    </message>
    <message>
        <source>The bytes of the current string has exceeded the maximum</source>
        <translation>当前字符串的字节数已超过最大值</translation>
    </message>
    <message>
        <source>Invalid plug-in file: </source>
        <translation>无效的插件文件：</translation>
    </message>
    <message>
        <source>possible reasons: </source>
        <translation>可能的原因：</translation>
    </message>
    <message>
        <source>(1)The plug-in is not compatible with the application(an x64 application using an x86 plug-in or an x86 application using an x64 plug-in);</source>
        <translation>（1）插件与应用程序不兼容（x64应用程序使用x86插件，或x86应用程序使用x64插件）；</translation>
    </message>
    <message>
        <source>(2)The plug-in is not a valid dynamic link library;</source>
        <translation>（2）插件不是有效的动态链接库；</translation>
    </message>
    <message>
        <source>Can not find symbol &quot;%1&quot; from %2</source>
        <translation>在 %2 中找不到符号“%1”</translation>
    </message>
    <message>
        <source>The ini file's plugin specification version(%1.%2)is too high (max supported version: %3.%4) and default plugin settings will be used. </source>
        <translation>ini文件的插件规范版本（%1.%2）过高（最高支持版本：%3.%4），将使用默认插件设置。</translation>
    </message>
    <message>
        <source>Failed to initialize %1(%2). Reason: the plugin secification version(%3.%4) it follows is too high and the max plugin specification version supported now is %5.%6.</source>
        <translation>初始化%1（%2）失败。原因：其遵循的插件规范版本（%3.%4）过高，当前支持的最高插件规范版本为%5.%6。</translation>
    </message>
    <message>
        <source>Failed to initialize %1(%2). Reason: %3.</source>
        <translation>初始化%1（%2）失败。原因：%3。</translation>
    </message>
    <message>
        <source>Name: %1%2ID: %3%4File Version: %5.%6.%7.%8%9Specification Version: %10.%11%12%13</source>
        <translation>名称：%1%2ID：%3%4文件版本：%5.%6.%7.%8%9规范版本：%10.%11%12%13</translation>
    </message>
    <message>
        <source>Unknown exception</source>
        <translation>未知异常</translation>
    </message>
    <message>
        <source>Not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Failed to create widgets: unsupported type of node</source>
        <translation>创建控件失败:不支持的节点类型</translation>
    </message>
    <message>
        <source>Failed to create widget</source>
        <translation>创建控件失败</translation>
    </message>
    <message>
        <source>Invalid Parameter</source>
        <translation>参数无效</translation>
    </message>
    <message>
        <source>Invalid GenApi::INode type</source>
        <translation>GenApi::INode 类型无效</translation>
    </message>
    <message>
        <source>GenApi::IInteger overflow. The integer range of this editor is -2^52 ~ 2^52</source>
        <translation>GenApi::IInteger 溢出。此编辑器的整数范围为 -2^52 ~ 2^52</translation>
    </message>
    <message>
        <source>Write failed</source>
        <translation>写入失败</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>MAC Address</source>
        <translation>MAC地址</translation>
    </message>
    <message>
        <source>Default Gateway</source>
        <translation>默认网关</translation>
    </message>
    <message>
        <source>GEV Version</source>
        <translation>GEV版本</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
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
        <translation>无访问权限</translation>
    </message>
    <message>
        <source>Access Status</source>
        <translation>访问状态</translation>
    </message>
    <message>
        <source>Control</source>
        <translation>控制</translation>
    </message>
    <message>
        <source>Exclusive</source>
        <translation>独占</translation>
    </message>
    <message>
        <source>Open Mode</source>
        <translation>打开模式</translation>
    </message>
</context>
<context>
    <name>CStatusBar</name>
    <message>
        <source>Incomplete Frames:%1</source>
        <translation>不完整帧:%1</translation>
    </message>
    <message>
        <source>Failed to create status bar</source>
        <translation>创建状态栏失败</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source> (Frame Num:999 Acq FPS:99.9 Disp FPS:99.9) </source>
        <translation> (帧号:999 采集帧率:99.9 显示帧率:99.9) </translation>
    </message>
    <message>
        <source>Frame Num:%1  Acq FPS:%2.%3  Disp FPS:%4.%5</source>
        <translation>帧号:%1  采集帧率:%2.%3  显示帧率:%4.%5</translation>
    </message>
</context>
<context>
    <name>CObjTreeWnd</name>
    <message>
        <source>Failed to create device list window</source>
        <translation>创建设备列表窗口失败</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The interface&apos;s IP address is conflicted with others</source>
        <translation>接口的IP地址与其他设备冲突</translation>
    </message>
    <message>
        <source>The interface can not be enumerated</source>
        <translation>无法枚举该接口</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>未知设备</translation>
    </message>
    <message>
        <source>The device is offlineline</source>
        <translation>设备已离线</translation>
    </message>
    <message>
        <source>The device&apos;s IP address is conflicted with others</source>
        <translation>设备的IP地址与其他设备冲突</translation>
    </message>
    <message>
        <source>Double click to open the device</source>
        <translation>双击打开设备</translation>
    </message>
    <message>
        <source>Can not find tree item corresponding to the current GenTL module</source>
        <translation>找不到与当前GenTL模块对应的树节点</translation>
    </message>
</context>
<context>
    <name>CObjSplitterWnd</name>
    <message>
        <source>Not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Failed to create device list window</source>
        <translation>创建设备列表窗口失败</translation>
    </message>
</context>
<context>
    <name>CObjInfoView</name>
    <message>
        <source>Vendor</source>
        <translation>厂商</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>File Path</source>
        <translation>文件路径</translation>
    </message>
    <message>
        <source>Display Name</source>
        <translation>显示名称</translation>
    </message>
    <message>
        <source>Vender</source>
        <translation>厂商</translation>
    </message>
    <message>
        <source>Not enough momory</source>
        <translation>内存不足</translation>
    </message>
</context>
<context>
    <name>CAcquisitionWindow</name>
    <message>
        <source>Failed to create child window</source>
        <translation>创建子窗口失败</translation>
    </message>
    <message>
        <source>Image size is invalid</source>
        <translation>图像尺寸无效</translation>
    </message>
    <message>
        <source>Failed to init queue manager</source>
        <translation>初始化队列管理器失败</translation>
    </message>
    <message>
        <source>Waring</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Failed to get pixel format</source>
        <translation>获取像素格式失败</translation>
    </message>
    <message>
        <source>Unsupport pixel format</source>
        <translation>不支持的像素格式</translation>
    </message>
</context>
<context>
    <name>CRaw2RGBParamDlg</name>
    <message>
        <source>Valid Bits for display</source>
        <translation>用于显示的有效位</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Setting Valid Bits for Display</source>
        <translation>设置显示有效位</translation>
    </message>
</context>
<context>
    <name>PluginManagerDialog</name>
    <message>
        <source>Plugin Manager</source>
        <translation>插件管理器</translation>
    </message>
    <message>
        <source>Please select plugins you need and unslected plugins will be disabled:</source>
        <translation>请选择需要的插件，未选择的插件将被禁用：</translation>
    </message>
    <message>
        <source>Increase</source>
        <translation>提高</translation>
    </message>
    <message>
        <source>Decrease</source>
        <translation>降低</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
</context>
<context>
    <name>CCrashDump</name>
    <message>
        <source>The application is running abnormal and is going to exit! &lt;br&gt;Please send the dump file(%1) to us so as to help us solving this problem.</source>
        <translation>程序运行异常，即将退出！&lt;br&gt;请将转储文件(%1)发送给我们，以帮助我们解决此问题。</translation>
    </message>
</context>
</TS>
