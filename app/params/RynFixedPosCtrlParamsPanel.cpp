/*
 * Binds the shared gain form to the FixedPosCtrlParams group, with position gain labels translated
 * in this panel's context.
 */
#include "app/params/RynFixedPosCtrlParamsPanel.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

RynFixedPosCtrlParamsPanel::RynFixedPosCtrlParamsPanel(QWidget *parent)
    : RynGainParamsPanel(RynProtoMsgId::FixedPosCtrlParams, tr("读取固定翼位置控制参数: "),
                         tr("写入固定翼位置控制参数: "), rynPositionGainFields("RynFixedPosCtrlParamsPanel"), parent)
{}
