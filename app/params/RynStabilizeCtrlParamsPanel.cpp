/*
 * Supplies the shared gain form with the attitude message id, toast prefixes and field list for
 * stabilize control.
 */
#include "app/params/RynStabilizeCtrlParamsPanel.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

RynStabilizeCtrlParamsPanel::RynStabilizeCtrlParamsPanel(QWidget *parent)
    : RynGainParamsPanel(RynProtoMsgId::StabilizeCtrlParams, tr("读取姿态控制参数: "), tr("写入姿态控制参数: "),
                         rynAttitudeGainFields("RynStabilizeCtrlParamsPanel"), parent)
{}
