#pragma once

#include <QDialog>

#include <memory>

class KovLinkAbstractConfig;
class QComboBox;
class QLineEdit;
class QStackedWidget;

// The station's own small connection dialog: a UDP port or a serial port with its baud rate.
// The main control screen's connection dialog takes its place (see OskWindowSeams::chooseLink).
class OskLinkChooseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OskLinkChooseDialog(QWidget *parent = nullptr);

    // The configuration built when the dialog was accepted; empty before.
    std::shared_ptr<KovLinkAbstractConfig> linkConfig() const { return m_linkConfig; }

private:
    void onAccept();

    QComboBox *m_typeCombo = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_udpPortEdit = nullptr;
    QComboBox *m_serialPortCombo = nullptr;
    QComboBox *m_baudCombo = nullptr;
    std::shared_ptr<KovLinkAbstractConfig> m_linkConfig;
};
