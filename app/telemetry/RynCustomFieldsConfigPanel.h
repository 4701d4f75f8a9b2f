#pragma once

#include "app/OskWindowSeams.h"

#include "KovWidgets/basic/KovWidget.h"

#include <functional>
#include <memory>

class QPushButton;
class QTabWidget;
class RynCustomFieldsTableWidget;
class RynCustomNameFieldsConfigManager;

// The window in which the operator names the reserved parameters and reserved telemetry values,
// saves the names, and exchanges them with "*.gfn" files. Every button acts on the current tab.
//
// GUI thread only. The tables always show the name manager's current lists.
class RynCustomFieldsConfigPanel : public KovWidget
{
    Q_OBJECT
public:
    // Asked for the file to import (save false) or to export to (save true); an empty path
    // cancels. The file dialog unless a test puts its own chooser in place.
    using FileRequest = OskWindowSeams::FileDialogRequest;
    using FileChooser = std::function<QString(const FileRequest &request)>;
    static void setFileChooser(FileChooser chooser); // an empty chooser restores the dialogs

    explicit RynCustomFieldsConfigPanel(QWidget *parent = nullptr);
    ~RynCustomFieldsConfigPanel() override;

    RynCustomFieldsTableWidget *resParamsTable() const { return m_resParamsTable; }
    RynCustomFieldsTableWidget *resTeleTable() const { return m_resTeleTable; }

public slots:
    void handleResParamsFieldsRefreshed();
    void handleResTeleFieldsRefreshed();
    void onBtnImportClicked();
    void onBtnExportClicked();
    void onBtnSaveClicked();

private:
    enum class Tab { None, ResParams, ResTele };

    void initUi();
    Tab currentTab() const;
    QString withWriteError(const QString &text) const;

    QTabWidget *m_tabWidget = nullptr;
    RynCustomFieldsTableWidget *m_resParamsTable = nullptr;
    RynCustomFieldsTableWidget *m_resTeleTable = nullptr;
    QPushButton *m_importBtn = nullptr;
    QPushButton *m_exportBtn = nullptr;
    QPushButton *m_saveBtn = nullptr;
    std::shared_ptr<RynCustomNameFieldsConfigManager> m_customNameMgr;
};
