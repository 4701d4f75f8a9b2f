#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class KovComboBox;
class KovLineEdit;
class KovLinkAbstractConfig;
class QLabel;
class QPushButton;

// Where the station reaches its vehicles: a serial port with its baud rate, or a UDP port in
// unicast or multicast mode. Opens on the choice of the last successful connection (the core
// stores it under "connect/…"; this dialog only reads those keys) and, once confirmed, holds one
// link configuration for the caller to connect with. It opens no link itself.
//
// Each type's options (the serial ports present, the stored values) are loaded the first time
// the type is shown and kept for the dialog's life, so switching back and forth never resets
// what the operator typed. Ports and multicast groups that no socket could use keep the dialog
// open with the reason in its result line. GUI thread only.
class RynConnectChooseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RynConnectChooseDialog(QWidget *parent = nullptr);
    ~RynConnectChooseDialog() override;

    // The configuration of the last accepted choice; empty until then.
    std::shared_ptr<KovLinkAbstractConfig> linkConfig() const { return m_linkConfig; }

public slots:
    void accept() override;
    void onConnectTypeCurrentIndexChanged(int index);
    void onTestUdpPortBtnClicked();
    void onUdpModeCurrentIndexChanged(int index);

private:
    void initUi();
    void restoreLastChoice();
    void showGroupOfType(int linkType);
    void loadSerialOptions();
    void loadUdpOptions();
    std::shared_ptr<KovLinkAbstractConfig> buildSerialConfig() const;
    std::shared_ptr<KovLinkAbstractConfig> buildUdpConfig();
    // The local port the field names, or empty (with the reason in the result line) when no
    // socket can be bound to it.
    std::optional<quint16> localPortOrReport();

    KovComboBox *m_typeBox = nullptr;
    QWidget *m_serialGroup = nullptr;
    KovComboBox *m_portBox = nullptr;
    KovComboBox *m_baudBox = nullptr;
    QWidget *m_udpGroup = nullptr;
    KovLineEdit *m_localPortEdit = nullptr;
    KovLineEdit *m_devicePortEdit = nullptr;
    KovComboBox *m_modeBox = nullptr;
    QWidget *m_groupContainer = nullptr;
    KovLineEdit *m_multicastEdit = nullptr;
    QPushButton *m_testBtn = nullptr;
    QLabel *m_resultLabel = nullptr;
    QPushButton *m_cancelBtn = nullptr;
    QPushButton *m_confirmBtn = nullptr;

    bool m_serialOptionsLoaded = false;
    bool m_udpOptionsLoaded = false;
    std::shared_ptr<KovLinkAbstractConfig> m_linkConfig;
};
