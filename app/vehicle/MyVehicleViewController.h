#pragma once

#include <QObject>

// Signal hub through which the rest of the GUI asks for the my-devices page. GUI thread only.
class MyVehicleViewController : public QObject
{
    Q_OBJECT
public:
    explicit MyVehicleViewController(QObject *parent = nullptr);

    void openMyVehiclePanel();

signals:
    void openMyVehiclePanelRequested();
};
