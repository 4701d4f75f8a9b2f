<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>OskMainWindowViewController</name>
    <message>
        <source>禁飞区导入成功</source>
        <translation>禁飞区导入成功</translation>
    </message>
</context>
<context>
    <name>NfzSyncDialog</name>
    <message>
        <source>JSON 文件 (*.json)</source>
        <translation>JSON 文件 (*.json)</translation>
    </message>
    <message>
        <source>从本地导入</source>
        <translation>从本地导入</translation>
    </message>
    <message>
        <source>文件包含 %1 个禁飞区。导入后将替换当前全部禁飞区，是否继续？</source>
        <translation>文件包含 %1 个禁飞区。导入后将替换当前全部禁飞区，是否继续？</translation>
    </message>
    <message>
        <source>禁飞区文件不允许为空数组</source>
        <translation>禁飞区文件不允许为空数组</translation>
    </message>
    <message>
        <source>选择禁飞区文件</source>
        <translation>选择禁飞区文件</translation>
    </message>
</context>
</TS>
