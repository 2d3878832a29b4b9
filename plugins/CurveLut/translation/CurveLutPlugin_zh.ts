<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CurveLutToolPlugin</name>
    <message><source>Curve Lut Tool Plugin</source><translation>曲线查找表工具插件</translation></message>
    <message><source>This plugin can create and adjust lut,can read and save lut.</source><translation>此插件可以创建和调整查找表，并可读取和保存查找表。</translation></message>
    <message><source>success</source><translation>成功</translation></message>
    <message><source>General Error</source><translation>一般错误</translation></message>
    <message><source>Out of memory</source><translation>内存不足</translation></message>
    <message><source>Invalid input param</source><translation>无效的输入参数</translation></message>
</context>
<context>
    <name>CurveLutToolDlg</name>
    <message><source>Curve LUT Tool</source><translation>曲线LUT工具</translation></message>
    <message><source>Auto Create Lut</source><translation>自动生成查找表</translation></message>
    <message><source>Gamma：</source><translation>伽马：</translation></message>
    <message><source>Brightness：</source><translation>亮度：</translation></message>
    <message><source>Contrast：</source><translation>对比度：</translation></message>
    <message><source>Parameter can generate curve,curve can not generate parameter</source><translation>参数可以生成曲线，曲线不能生成参数</translation></message>
    <message><source>Local Lut</source><translation>本地查找表</translation></message>
    <message><source>Open Lut</source><translation>打开查找表</translation></message>
    <message><source>Save Lut</source><translation>保存查找表</translation></message>
    <message><source>Camera Lut</source><translation>相机查找表</translation></message>
    <message><source>Read Lut</source><translation>读取查找表</translation></message>
    <message><source>Write Lut</source><translation>写入查找表</translation></message>
    <message><source>The LUT has been written to the camera; it acts on the images while LUTEnable is true</source><translation>查找表已写入相机；LUTEnable 为 true 时查找表才作用于图像</translation></message>
    <message><source>Error</source><translation>错误</translation></message>
    <message><source>The value is out of range, 
please enter a value between %1~%2 ! </source><translation>数值超出范围，
请输入 %1~%2 之间的数值！</translation></message>
    <message><source>Open File</source><translation>打开文件</translation></message>
    <message><source>Open Lut file failed !</source><translation>打开查找表文件失败！</translation></message>
    <message><source>The size of Lut is error !</source><translation>查找表大小错误！</translation></message>
    <message><source>The filename of Lut is error !</source><translation>查找表文件名错误！</translation></message>
    <message><source>Set Lut error ! whether is acquiring.</source><translation>设置查找表错误！是否正在采集。</translation></message>
    <message><source>Unkown Error !</source><translation>未知错误！</translation></message>
</context>
</TS>
