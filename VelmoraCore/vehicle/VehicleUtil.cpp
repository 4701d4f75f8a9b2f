#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QCoreApplication>
#include <QHash>

#include <spdlog/spdlog.h>

namespace {
// Looked up under the context "QObject", the one the station's translation carries these texts in.
const char *const kTrContext = "QObject";

const QHash<int, const char *> &cmdNames()
{
    static const QHash<int, const char *> names{
        {0x00, QT_TRANSLATE_NOOP("QObject", "心跳包")},
        {0x01, QT_TRANSLATE_NOOP("QObject", "基本参数")},
        {0x02, QT_TRANSLATE_NOOP("QObject", "M姿态参数")},
        {0x03, QT_TRANSLATE_NOOP("QObject", "M位置参数")},
        {0x04, QT_TRANSLATE_NOOP("QObject", "F姿态参数")},
        {0x05, QT_TRANSLATE_NOOP("QObject", "F位置参数")},
        {0x09, QT_TRANSLATE_NOOP("QObject", "重置所有参数")},
        {0x0A, QT_TRANSLATE_NOOP("QObject", "加速度计校准")},
        {0x0B, QT_TRANSLATE_NOOP("QObject", "磁罗盘校准")},
        {0x0E, QT_TRANSLATE_NOOP("QObject", "无人机序列号")},
        {0x0F, QT_TRANSLATE_NOOP("QObject", "预留参数")},
        {0x20, QT_TRANSLATE_NOOP("QObject", "请求所有数据")},
        {0x21, QT_TRANSLATE_NOOP("QObject", "AHRS数据")},
        {0x22, QT_TRANSLATE_NOOP("QObject", "位置数据")},
        {0x23, QT_TRANSLATE_NOOP("QObject", "期望位姿数据")},
        {0x24, QT_TRANSLATE_NOOP("QObject", "遥控器数据")},
        {0x25, QT_TRANSLATE_NOOP("QObject", "飞行状态数据")},
        {0x2F, QT_TRANSLATE_NOOP("QObject", "预留数据")},
        {0x40, QT_TRANSLATE_NOOP("QObject", "下载航点基本数据")},
        {0x41, QT_TRANSLATE_NOOP("QObject", "下载航点详细数据")},
        {0x42, QT_TRANSLATE_NOOP("QObject", "上传航点基本数据")},
        {0x43, QT_TRANSLATE_NOOP("QObject", "上传航点详细数据")},
        {0x81, QT_TRANSLATE_NOOP("QObject", "起飞")},
        {0x82, QT_TRANSLATE_NOOP("QObject", "暂停")},
        {0x83, QT_TRANSLATE_NOOP("QObject", "继续")},
        {0x84, QT_TRANSLATE_NOOP("QObject", "降落")},
        {0x85, QT_TRANSLATE_NOOP("QObject", "返航")},
        {0x86, QT_TRANSLATE_NOOP("QObject", "执行航线")},
        {0x87, QT_TRANSLATE_NOOP("QObject", "编队控制")},
        {0x89, QT_TRANSLATE_NOOP("QObject", "怠速电机检测")},
        {0xA1, QT_TRANSLATE_NOOP("QObject", "更新")},
        {0xA2, QT_TRANSLATE_NOOP("QObject", "更新固件信息")},
        {0xA3, QT_TRANSLATE_NOOP("QObject", "更新固件数据")},
    };
    return names;
}

const QHash<int, const char *> &retTexts()
{
    static const QHash<int, const char *> texts{
        {0, QT_TRANSLATE_NOOP("QObject", "指令已执行")},
        {1, QT_TRANSLATE_NOOP("QObject", "指令暂时挂起")},
        {2, QT_TRANSLATE_NOOP("QObject", "指令永久拒绝")},
        {3, QT_TRANSLATE_NOOP("QObject", "指令不支持")},
        {4, QT_TRANSLATE_NOOP("QObject", "指令执行失败")},
        {5, QT_TRANSLATE_NOOP("QObject", "指令执行完成")},
        {6, QT_TRANSLATE_NOOP("QObject", "指令拒绝")},
        {8, QT_TRANSLATE_NOOP("QObject", "参数超出范围")},
        {5000, QT_TRANSLATE_NOOP("QObject", "指令执行超时")},
        {-2001, QT_TRANSLATE_NOOP("QObject", "目标长度错误")},
    };
    return texts;
}

QString translated(const char *source)
{
    return QCoreApplication::translate(kTrContext, source);
}
} // namespace

bool VehicleUtil::checkVehicleValid(const std::shared_ptr<VehicleController> &vehicle)
{
    if (vehicle) {
        return true;
    }
    spdlog::info("vehicle is not valid");
    return false;
}

QString VehicleUtil::cmdToText(int msgId)
{
    const auto it = cmdNames().constFind(msgId);
    if (it == cmdNames().constEnd()) {
        return QString::number(msgId);
    }
    return translated(it.value());
}

QString VehicleUtil::formationCtrlCmdToText(unsigned char cmd)
{
    return cmd != 0 ? translated(QT_TRANSLATE_NOOP("QObject", "编队开始"))
                    : translated(QT_TRANSLATE_NOOP("QObject", "取消编队飞行"));
}

QString VehicleUtil::oskRetToString(int code)
{
    const auto it = retTexts().constFind(code);
    if (it == retTexts().constEnd()) {
        return translated(QT_TRANSLATE_NOOP("QObject", "执行出错"));
    }
    return translated(it.value());
}
