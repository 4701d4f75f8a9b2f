#pragma once

#include <QWidget>

class KovUnitLineEdit;
class RynAreaRouteConfig;

// How an area route scans its polygon: the spacing of the survey lines and their angle. The map
// canvas shows it once the operator has closed a polygon and acts on its two requests. GUI thread
// only.
class RynAreaRouteConfigPanel : public QWidget
{
    Q_OBJECT
public:
    explicit RynAreaRouteConfigPanel(QWidget *parent = nullptr);
    ~RynAreaRouteConfigPanel() override;

    // Writes the spacing and angle into the configuration; an empty box gives 50 m and 0 degrees.
    // False, with the configuration untouched, when a box holds text that is not a number. A null
    // configuration does nothing (true).
    bool applyToConfig(RynAreaRouteConfig *config);

    KovUnitLineEdit *lineSpacingEdit() const { return m_lineSpacingEdit; }
    KovUnitLineEdit *angleEdit() const { return m_angleEdit; }

signals:
    void generateRequested();
    void redrawPolygonRequested();

public slots:
    void onBtnGenerateClicked();
    void onBtnRedrawClicked();

private:
    KovUnitLineEdit *m_lineSpacingEdit = nullptr;
    KovUnitLineEdit *m_angleEdit = nullptr;
};
