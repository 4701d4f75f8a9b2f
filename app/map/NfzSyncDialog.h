#pragma once

#include "VelmoraCore/nfz/NfzSyncController.h"

#include <QDialog>
#include <QString>

#include <functional>

class KovProgressBar;
class KovTextButton;
class QLabel;
class QPushButton;

// Shows how many no-fly zones the station holds and when the cache file was last written, starts
// a full download of the zones (run by the main window view controller, which also reports its
// result) and imports a local zone file in place of the cache. Made once by the main window and
// shown modally again and again; a sync keeps running while it is hidden, and the dialog stays
// busy until the sync's end arrives, shown or not.
class NfzSyncDialog : public QDialog
{
    Q_OBJECT
public:
    // The open-file dialog, replaceable so that no test blocks on it: (parent, caption, folder,
    // filter) to the chosen path, empty when cancelled. An empty function restores the dialog.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static void setFileChooser(FileChooser chooser);

    explicit NfzSyncDialog(QWidget *parent = nullptr);
    ~NfzSyncDialog() override;

    void refreshStatus();
    bool isBusy() const { return m_busy; }

    static QString phaseText(int phase);
    // The message of an import result with the detail the sync controller gave, empty for None.
    static QString importErrorText(int error, const QString &detail);

signals:
    // An import that onImportClicked started has ended: refused, declined or done.
    void importEnded(bool imported);

public slots:
    void onSyncClicked();
    void onImportClicked();
    void onSyncProgress(int percent, int phase);
    void onSyncFinished(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // importErrorText naming the file the import read.
    QString importFailureText(int error, const QString &detail) const;
    void setBusy(bool busy);
    void showPercent(int percent);
    void showWorking(); // busy without a known share of the work
    void onImportPrepared(int result, const NfzSyncController::LocalImportCandidate &candidate, const QString &detail);
    void onImportCommitted(int result, const QString &detail);

    QLabel *m_countLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    KovTextButton *m_syncButton = nullptr;
    KovTextButton *m_importButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    KovProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLabel = nullptr;
    bool m_busy = false;
    QString m_importFileName; // the file of the running import, named in its failure
};
