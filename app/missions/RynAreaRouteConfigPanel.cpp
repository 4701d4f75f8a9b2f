#include "app/missions/RynAreaRouteConfigPanel.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr double kDefaultLineSpacing = 50.0;
constexpr double kDefaultAngle = 0.0;

// The box's number, the fallback for an empty box; nothing for text that is not a number (a lone
// "." passes the validator as unfinished input), so it never reaches the route as 0.
std::optional<double> valueOr(const QString &text, double fallback)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

RynAreaRouteConfigPanel::RynAreaRouteConfigPanel(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(tr("区域航线参数"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setProperty("form", true);
    resize(400, 300);
    DrawUiUtils::loadStyleSheet(this, QStringLiteral(":/styles/dark/missions/RynFlightRouteEditDialog.css"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);
    auto *form = new QWidget(this);
    QGridLayout *grid = DrawUiUtils::createGLayout(60, 24, 60, 0, 6, 6, form);
    auto *spacingValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]+")), this);
    auto *angleValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*\\.?[0-9]+")), this);
    m_lineSpacingEdit = DrawUiUtils::createUnitLineEdit(QStringLiteral("50"), QStringLiteral("m"), tr("请输入间距"),
                                                        spacingValidator, form);
    m_angleEdit = DrawUiUtils::createUnitLineEdit(QStringLiteral("0"), QStringLiteral("°"), tr("请输入角度"),
                                                  angleValidator, form);
    auto *spacingLabel = new QLabel(tr("航线间距"), form);
    spacingLabel->setProperty("fieldLabel", true);
    auto *angleLabel = new QLabel(tr("倾斜角度"), form);
    angleLabel->setProperty("fieldLabel", true);
    grid->addWidget(spacingLabel, 0, 0);
    grid->addWidget(m_lineSpacingEdit, 0, 1);
    grid->addWidget(angleLabel, 1, 0);
    grid->addWidget(m_angleEdit, 1, 1);
    layout->addWidget(form);
    layout->addStretch();

    QHBoxLayout *buttons = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    KovTextButton *redraw = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("重新绘制"), this);
    redraw->setFixedSize(80, 32);
    KovTextButton *generate = DrawUiUtils::createTextButton(QStringLiteral("warningBtn"), tr("生成航线"), this);
    generate->setFixedSize(80, 32);
    buttons->addStretch();
    buttons->addWidget(redraw);
    buttons->addWidget(generate);
    layout->addLayout(buttons);

    connect(generate, &KovTextButton::clicked, this, &RynAreaRouteConfigPanel::onBtnGenerateClicked);
    connect(redraw, &KovTextButton::clicked, this, &RynAreaRouteConfigPanel::onBtnRedrawClicked);
}

RynAreaRouteConfigPanel::~RynAreaRouteConfigPanel() = default;

bool RynAreaRouteConfigPanel::applyToConfig(RynAreaRouteConfig *config)
{
    if (!config)
        return true;
    const auto spacing = valueOr(m_lineSpacingEdit->text(), kDefaultLineSpacing);
    const auto angle = valueOr(m_angleEdit->text(), kDefaultAngle);
    if (!spacing || !angle)
        return false;
    config->setLineSpacing(*spacing);
    config->setAngle(*angle);
    return true;
}

void RynAreaRouteConfigPanel::onBtnGenerateClicked()
{
    emit generateRequested();
}

void RynAreaRouteConfigPanel::onBtnRedrawClicked()
{
    hide();
    emit redrawPolygonRequested();
}
