#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class KovComboBox;
class KovLineEdit;
class KovUnitLineEdit;
class QLineEdit;
class RynFlightRouteAbstractConfig;
class RynFlightRouteManager;
class RynWayPointDataItem;

// Names a new flight route, its kind, number and repeat count and the default waypoint new
// waypoints start from (add mode), or changes name, number and repeat count of a route (edit
// mode). Run once with exec(); the caller reads the results after acceptance. Nothing is written
// into a configuration before every field has been accepted, so a refused or cancelled dialog
// leaves an edited route as it was.
//
// Number fields take only numbers that fit their field on the vehicle link; anything else keeps
// the dialog open with the field's message. An empty route number or repeat count stands for 0; an
// empty default-waypoint field is refused. GUI thread.
class RynFlightRouteAddDialog : public QDialog
{
    Q_OBJECT
public:
    enum Mode { Add = 1, Edit = 2 };
    Q_ENUM(Mode)

    // config: the route's configuration in edit mode (empty in add mode); routeMgr: read for the
    // current default waypoint in add mode, may be null.
    RynFlightRouteAddDialog(Mode mode, const std::shared_ptr<RynFlightRouteAbstractConfig> &config,
                            RynFlightRouteManager *routeMgr, QWidget *parent = nullptr);
    ~RynFlightRouteAddDialog() override;

    // Add mode: the new configuration once accepted. Edit mode: the configuration given.
    std::shared_ptr<RynFlightRouteAbstractConfig> flightRouteConfig() const { return m_config; }
    // Add mode: a new waypoint from the default-waypoint fields (a new one each call); empty in edit
    // mode or while a field holds a value that is refused.
    std::shared_ptr<RynWayPointDataItem> defaultWayPointData() const;

public slots:
    void accept() override;

private:
    // A number field of the default-waypoint section and the values its wire field can carry.
    struct NumberField
    {
        KovUnitLineEdit *edit = nullptr;
        double min = 0.0;
        double max = 0.0;
        QString message; // shown when the text is refused
        bool wholeNumber = false;
    };

    void initUi();
    void initData();
    QWidget *createDefaultWayPointSection(QWidget *parent);
    // The field's value; false when the text is empty, no number or out of range.
    static bool readNumber(const NumberField &field, double *value);
    // Marks the first refused field of the section; false then.
    bool checkDefaultWayPointFields();
    bool checkByteField(KovLineEdit *edit, const QString &message);

    Mode m_mode;
    std::shared_ptr<RynFlightRouteAbstractConfig> m_config;
    RynFlightRouteManager *m_routeMgr = nullptr;

    KovLineEdit *m_nameEdit = nullptr;
    KovComboBox *m_typeBox = nullptr;
    KovLineEdit *m_routeNumberEdit = nullptr;
    KovLineEdit *m_loopCountEdit = nullptr;
    QWidget *m_defaultWayPointSection = nullptr;
    NumberField m_altField;
    NumberField m_velField;
    NumberField m_radiusField;
    NumberField m_hoverTimeField;
    NumberField m_headingField;
    KovComboBox *m_headingDirectionBox = nullptr;
    KovComboBox *m_traceModeBox = nullptr;
};
