#pragma once

#include <QDialog>
#include <QtGlobal>

#include <vector>

class KovProgressBar;
class KovTextButton;
class QLabel;

// Sends the no-fly zones boxed on the map to the active vehicle. While it is shown the map is in
// box-select mode; the zones of the last box are shown and uploaded on request through the
// no-fly-zone upload controller, whose progress and result it shows. A tool window that deletes
// itself when closed; a running transfer goes on without it.
class NfzUploadToolPanel : public QDialog
{
    Q_OBJECT
public:
    explicit NfzUploadToolPanel(QWidget *parent = nullptr);
    ~NfzUploadToolPanel() override;

    const std::vector<qint64> &selectedZoneIds() const { return m_selectedZoneIds; }
    // The status text of a refused start, as uploadZonesByIds returns it.
    static QString startResultText(int result);
    static QString finishedText(bool success, int code);

public slots:
    void onZonesSelected(const std::vector<qint64> &ids, int zoneCount, int vertexCount);
    void onUploadClicked();
    void onUploadProgress(int percent);
    void onUploadFinished(bool success, int code, const std::vector<qint64> &ids);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setUploading(bool uploading);
    // Puts the map into box-select mode or takes it out, once per change.
    void setBoxSelect(bool on);

    QLabel *m_zoneCountLabel = nullptr;
    QLabel *m_vertexCountLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    KovTextButton *m_uploadButton = nullptr;
    KovProgressBar *m_progressBar = nullptr;
    std::vector<qint64> m_selectedZoneIds;
    bool m_boxSelectOn = false;
};
