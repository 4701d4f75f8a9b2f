/*
 * Binds the shared gain form to the FixedStabilizeCtrlParams group, using the attitude gain fields
 * with labels translated in this panel's context.
 */
#include "app/params/RynFixedStabilizeCtrlParamsPanel.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

RynFixedStabilizeCtrlParamsPanel::RynFixedStabilizeCtrlParamsPanel(QWidget *parent)
    : RynGainParamsPanel(RynProtoMsgId::FixedStabilizeCtrlParams, tr("读取固定翼姿态控制参数: "),
                         tr("写入固定翼姿态控制参数: "), rynAttitudeGainFields("RynFixedStabilizeCtrlParamsPanel"),
                         parent)
{}
