#pragma once

#include <QWidget>

class KovTextButton;
class KovUnitLineEdit;
class RynAreaRouteConfig;

// How an area route scans its polygon: the spacing of the survey lines and their angle. The map
// canvas shows it once a polygon is closed and generates the waypoints when asked; the panel only
// collects the two numbers and writes them into the configuration it is handed.
//
// A spacing under 0.1 m (the generator's least step) or a text that is not a number is refused at
// the field; generateRequested is then not emitted. GUI thread.
class RynAreaRouteConfigPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kDefaultLineSpacing = 50.0;
    static constexpr double kDefaultAngle = 0.0;

    explicit RynAreaRouteConfigPanel(QWidget *parent = nullptr);
    ~RynAreaRouteConfigPanel() override;

    // Writes both values; false, with the configuration untouched and the field marked, when a box
    // holds a value that cannot be used. A null configuration does nothing (true).
    bool applyToConfig(RynAreaRouteConfig *config);

    KovUnitLineEdit *lineSpacingEdit() const { return m_lineSpacingEdit; }
    KovUnitLineEdit *angleEdit() const { return m_angleEdit; }

signals:
    void generateRequested();
    void redrawPolygonRequested();

private slots:
    void onBtnGenerateClicked();
    void onBtnRedrawClicked();

private:
    void initUi();
    void initConnect();
    // The two values as they would be written; false (field marked) when one is refused.
    bool readValues(double *spacing, double *angle);

    KovUnitLineEdit *m_lineSpacingEdit = nullptr;
    KovUnitLineEdit *m_angleEdit = nullptr;
    KovTextButton *m_btnRedraw = nullptr;
    KovTextButton *m_btnGenerate = nullptr;
};
