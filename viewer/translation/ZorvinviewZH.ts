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
</TS>
