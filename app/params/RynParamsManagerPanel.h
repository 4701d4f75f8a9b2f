#pragma once

#include "app/OskWindowSeams.h"

#include "KovWidgets/basic/KovWidget.h"

#include <QList>
#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>

class KovTextButton;
class QFrame;
class QPushButton;
class QTabWidget;
class RynParamsBasePanel;
class RynTeleDataPlotsPanel;
class VehicleController;

// The window in which the operator tunes the active vehicle: the parameter forms in tabs, a bottom
// bar acting on the current form (read, write, import, export), a top bar that imports and exports
// every form at once and resets all parameters of the vehicle, and live plots below.
//
// Parameter files ("*.pfg") are one JSON object with a member per form, named after the form's
// name(). Imports only fill the forms; nothing reaches the vehicle until the operator writes.
//
// GUI thread only.
class RynParamsManagerPanel : public KovWidget
{
    Q_OBJECT
public:
    // Parameter files larger than this are refused unread.
    static constexpr qint64 kMaxParamsFileBytes = 4 * 1024 * 1024;

    struct FormTab
    {
        QString title;
        RynParamsBasePanel *panel = nullptr;
    };
    // Makes the forms, in tab order, with the given parent.
    using FormMaker = std::function<QList<FormTab>(QWidget *parent)>;

    // Asked for the file to import (save false) or to export to (save true); an empty path
    // cancels. The file dialog unless a test puts its own chooser in place.
    using FileRequest = OskWindowSeams::FileDialogRequest;
    using FileChooser = std::function<QString(const FileRequest &request)>;
    static void setFileChooser(FileChooser chooser); // an empty chooser restores the dialogs

    // The six parameter forms.
    static QList<FormTab> makeParamsForms(QWidget *parent);

    explicit RynParamsManagerPanel(QWidget *parent = nullptr);
    RynParamsManagerPanel(const FormMaker &makeForms, QWidget *parent);
    ~RynParamsManagerPanel() override;

    // The text of a parameter file holding this object, as exports write it.
    static QByteArray paramsFileText(const nlohmann::json &object);

    QTabWidget *tabWidget() const { return m_tabWidget; }
    RynParamsBasePanel *panel(const QString &name) const { return m_panels.value(name); }
    QFrame *plotsFrame() const { return m_plotsFrame; }
    KovTextButton *plotsToggle() const { return m_plotsToggle; }
    std::shared_ptr<VehicleController> vehicle() const { return m_vehicle; }

public slots:
    void onBtnImportAllClicked();
    void onBtnExportAllClicked();
    void onBtnResetClicked();
    void onBtnReadClicked();
    void onBtnWriteClicked();
    void onBtnImportClicked();
    void onBtnExportClicked();
    void onTogglePlotsClicked();
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void handleResetAllParamsResp(int result);

private:
    void initUi(const FormMaker &makeForms);
    RynParamsBasePanel *currentPanel() const;
    QString currentTitle() const;
    void exportObject(const nlohmann::json &object, const QString &caption);
    // The chosen file's top JSON object; false (with the failure toast shown) when the file
    // cannot be opened, is too big or holds no JSON object. A cancelled choice is false too,
    // without a toast.
    bool importObject(nlohmann::json &object);
    void updatePlotsToggleText();

    std::shared_ptr<VehicleController> m_vehicle;
    QPushButton *m_importAllBtn = nullptr;
    QPushButton *m_exportAllBtn = nullptr;
    QPushButton *m_resetBtn = nullptr;
    QTabWidget *m_tabWidget = nullptr;
    QPushButton *m_readBtn = nullptr;
    QPushButton *m_writeBtn = nullptr;
    QPushButton *m_importBtn = nullptr;
    QPushButton *m_exportBtn = nullptr;
    QMap<QString, RynParamsBasePanel *> m_panels;
    QFrame *m_plotsFrame = nullptr;
    KovTextButton *m_plotsToggle = nullptr;
    RynTeleDataPlotsPanel *m_plotsPanel = nullptr;
};
