<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message><source>BurstSave Plugin</source><translation>连续保存插件</translation></message>
    <message><source>This plugin can save burst continuously</source><translation>此插件可以连续保存图像</translation></message>
    <message><source>success</source><translation>成功</translation></message>
    <message><source>General Error</source><translation>一般错误</translation></message>
    <message><source>Out of memory</source><translation>内存不足</translation></message>
    <message><source>Invalid input param</source><translation>无效的输入参数</translation></message>
    <message><source>Fail to save images, the reason maybe is:</source><translation>保存图像失败，可能的原因是：</translation></message>
    <message><source>1.The disk doesn&apos;t have enough free memory.</source><translation>1.磁盘没有足够的剩余空间。</translation></message>
    <message><source>2.The folder of saving images has been deleted.</source><translation>2.保存图像的文件夹已被删除。</translation></message>
</context>
<context>
    <name>CBurstSavePlugin</name>
    <message><source>Images Save Plugin</source><translation>图像保存插件</translation></message>
    <message><source>The number of images saved has reached the maximum.</source><translation>已保存的图像数量已达到最大值。</translation></message>
    <message><source>Fail to start the timer.</source><translation>启动定时器失败。</translation></message>
</context>
<context>
    <name>CBurstSaveDlg</name>
    <message><source>Location to save images</source><translation>图像保存位置</translation></message>
    <message><source>Format</source><translation>格式</translation></message>
    <message><source>Maximum number of images saving</source><translation>最多保存图像数量</translation></message>
    <message><source>Mode options</source><translation>模式选项</translation></message>
    <message><source>Save one image out of every captured image</source><translation>保存采集到的每一幅图像</translation></message>
    <message><source>Save a maximum of one image out of every</source><translation>每隔以下时间最多保存一幅图像</translation></message>
    <message><source>Start</source><translation>开始</translation></message>
    <message><source>Stop</source><translation>停止</translation></message>
    <message><source>Close</source><translation>关闭</translation></message>
    <message><source>Fail to create the folder for saving images.</source><translation>创建图像保存文件夹失败。</translation></message>
    <message><source>Images Save Plugin</source><translation>图像保存插件</translation></message>
    <message><source>The camera is not acquiring: saving waits for its frames and begins when the acquisition starts.</source><translation>相机未在采集：保存将等待图像，采集开始后开始保存。</translation></message>
    <message><source>%1 images saved in %2</source><translation>已保存 %1 张图像到 %2</translation></message>
</context>
</TS>
