/*
 * Supplies the shared gain form with the position message id, toast prefixes and field list.
 */
#include "app/params/RynPosCtrlParamsPanel.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

RynPosCtrlParamsPanel::RynPosCtrlParamsPanel(QWidget *parent)
    : RynGainParamsPanel(RynProtoMsgId::PosCtrlParams, tr("读取位置控制参数: "), tr("写入位置控制参数: "),
                         rynPositionGainFields("RynPosCtrlParamsPanel"), parent)
{}
