#pragma once

#include <QDialog>

#include <memory>

class KovComboBox;
class KovUnitLineEdit;
class QPushButton;
class RynMissionsController;
class RynWayPointDataItem;

// Types the fields of one waypoint: a new one appended to the active route (add mode) or an
// existing one changed in place (edit mode). Every number field is checked against the range its
// wire field can carry before anything is written; the dialog stays open on the first field that
// is empty, not a number or out of range, with that field's message.
class RynWayPointEditDialog : public QDialog
{
    Q_OBJECT
public:
    enum Mode { AddMode = 1, EditMode = 2 };

    // Where add mode puts a new waypoint until the operator types another position.
    static constexpr double kDefaultLon = 114.25;
    static constexpr double kDefaultLat = 30.5;

    RynWayPointEditDialog(int mode, const std::shared_ptr<RynWayPointDataItem> &wayPoint,
                          const std::shared_ptr<RynWayPointDataItem> &defaultWayPoint, QWidget *parent = nullptr);
    ~RynWayPointEditDialog() override;

    // The edited waypoint; in add mode the new one once it was added.
    std::shared_ptr<RynWayPointDataItem> wayPoint() const { return m_wayPoint; }

public slots:
    void accept() override;

private:
    void initUi();
    void initData();
    void initConnect();
    bool checkFields();
    bool addWayPoint();
    bool modifyWayPoint();

    std::shared_ptr<RynMissionsController> m_missionsCtrler;
    int m_mode = AddMode;
    std::shared_ptr<RynWayPointDataItem> m_wayPoint;
    std::shared_ptr<RynWayPointDataItem> m_defaultWayPoint;

    KovUnitLineEdit *m_numberEdit = nullptr;
    KovComboBox *m_typeCombo = nullptr;
    KovUnitLineEdit *m_lonEdit = nullptr;
    KovUnitLineEdit *m_latEdit = nullptr;
    KovUnitLineEdit *m_altEdit = nullptr;
    KovUnitLineEdit *m_velEdit = nullptr;
    KovUnitLineEdit *m_radiusEdit = nullptr;
    KovUnitLineEdit *m_hoverTimeEdit = nullptr;
    KovComboBox *m_headingDirectionCombo = nullptr;
    KovComboBox *m_traceModeCombo = nullptr;
    KovComboBox *m_heightTypeCombo = nullptr;
    KovUnitLineEdit *m_nextWpEdit = nullptr;
    KovUnitLineEdit *m_headingEdit = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
};
