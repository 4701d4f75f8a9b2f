/*
 * Builds a small form with two number boxes and two buttons, and turns the box texts into a
 * checked line spacing and angle. The generate click and applyToConfig both go through readValues,
 * so the same limits hold for the request and for the stored values. The signals carry no values:
 * a receiver of generateRequested gets them by calling applyToConfig, which reads the boxes
 * afresh.
 */
#include "app/missions/RynAreaRouteConfigPanel.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynAreaRouteGenerator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

RynAreaRouteConfigPanel::RynAreaRouteConfigPanel(QWidget *parent) : QWidget(parent)
{
    // initUi creates the buttons that initConnect connects, so it must run first.
    initUi();
    initConnect();
}

RynAreaRouteConfigPanel::~RynAreaRouteConfigPanel() = default;

void RynAreaRouteConfigPanel::initUi()
{
    setWindowTitle(tr("区域航线参数"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setProperty("form", true);
    resize(400, 300);
    DrawUiUtils::loadStyleSheet(this, QStringLiteral(":/styles/dark/missions/RynFlightRouteEditDialog.css"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);

    auto *form = new QWidget(this);
    form->setContentsMargins(60, 24, 60, 0);
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, 6, 6, form);

    // Accepts 50, 0.5 and .5 but no minus sign; the least spacing is left to readValues.
    auto *spacingValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]+")), this);
    m_lineSpacingEdit = DrawUiUtils::createUnitLineEdit(QStringLiteral("50"), QStringLiteral("m"), tr("请输入间距"),
                                                        spacingValidator, form);
    auto *angleValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*\\.?[0-9]+")), this);
    m_angleEdit = DrawUiUtils::createUnitLineEdit(QStringLiteral("0"), QStringLiteral("°"), tr("请输入角度"),
                                                  angleValidator, form);

    m_lineSpacingEdit->setObjectName(QStringLiteral("lineSpacingEdit"));
    m_angleEdit->setObjectName(QStringLiteral("angleEdit"));

    auto *spacingLabel = new QLabel(tr("航线间距"), form);
    spacingLabel->setProperty("fieldLabel", true);
    auto *angleLabel = new QLabel(tr("倾斜角度"), form);
    angleLabel->setProperty("fieldLabel", true);
    grid->addWidget(spacingLabel, 0, 0);
    grid->addWidget(m_lineSpacingEdit, 0, 1);
    grid->addWidget(angleLabel, 1, 0);
    grid->addWidget(m_angleEdit, 1, 1);

    layout->addWidget(form);
    layout->addStretch(1);

    QHBoxLayout *buttons = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    buttons->addStretch(1);
    m_btnRedraw = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("重新绘制"), this);
    m_btnRedraw->setFixedSize(80, 32);
    m_btnGenerate = DrawUiUtils::createTextButton(QStringLiteral("warningBtn"), tr("生成航线"), this);
    m_btnGenerate->setFixedSize(80, 32);
    m_btnRedraw->setObjectName(QStringLiteral("btnRedraw"));
    m_btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
    buttons->addWidget(m_btnRedraw);
    buttons->addWidget(m_btnGenerate);
    layout->addLayout(buttons);
}

void RynAreaRouteConfigPanel::initConnect()
{
    connect(m_btnGenerate, &QPushButton::clicked, this, &RynAreaRouteConfigPanel::onBtnGenerateClicked);
    connect(m_btnRedraw, &QPushButton::clicked, this, &RynAreaRouteConfigPanel::onBtnRedrawClicked);
}

bool RynAreaRouteConfigPanel::readValues(double *spacing, double *angle)
{
    // The generator refuses spacings under its least step; saying so at the field beats a generate
    // that silently yields nothing, and a text that fails to convert must never pass as 0.
    const QString spacingText = m_lineSpacingEdit->text().trimmed();
    // Starts true because an empty box skips the conversion and must still count as valid with its
    // default.
    bool ok = true;
    *spacing = spacingText.isEmpty() ? kDefaultLineSpacing : spacingText.toDouble(&ok);
    const bool spacingValid = ok && std::isfinite(*spacing) && *spacing >= RynAreaRouteGenerator::kMinLineSpacing;
    if (!DrawUiUtils::checkLineEditInputValidWithTooltip(m_lineSpacingEdit, spacingValid, tr("航线间距不能小于0.1m")))
        return false;

    const QString angleText = m_angleEdit->text().trimmed();
    *angle = angleText.isEmpty() ? kDefaultAngle : angleText.toDouble(&ok);
    // A refused spacing has already returned, so ok is still true here when the angle box is
    // empty. The angle has no range limit: -30 and 400 both pass.
    const bool angleValid = ok && std::isfinite(*angle);
    return DrawUiUtils::checkLineEditInputValidWithTooltip(m_angleEdit, angleValid, tr("请输入有效的倾斜角度"));
}

bool RynAreaRouteConfigPanel::applyToConfig(RynAreaRouteConfig *config)
{
    if (!config)
        return true;
    double spacing = kDefaultLineSpacing;
    double angle = kDefaultAngle;
    if (!readValues(&spacing, &angle))
        return false;
    // Written after both boxes have passed, so a bad angle cannot leave a new spacing behind.
    config->setLineSpacing(spacing);
    config->setAngle(angle);
    return true;
}

void RynAreaRouteConfigPanel::onBtnGenerateClicked()
{
    // Needed just for the check; the values are dropped afterwards.
    double spacing = kDefaultLineSpacing;
    double angle = kDefaultAngle;
    if (!readValues(&spacing, &angle))
        return;
    emit generateRequested();
}

void RynAreaRouteConfigPanel::onBtnRedrawClicked()
{
    // Hidden first, so slots the signal calls directly already find the panel gone. The boxes are
    // not checked and keep their texts.
    hide();
    emit redrawPolygonRequested();
}
