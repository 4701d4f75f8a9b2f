#pragma once

#include <QObject>

// Signal hub of the my-devices pages. GUI thread only.
class MyVehicleViewController : public QObject
{
    Q_OBJECT
public:
    explicit MyVehicleViewController(QObject *parent = nullptr);

signals:
    void openMyVehiclePanelRequested();
    // SEAM(myvehicles): the my-devices pages add their requests here.
};
