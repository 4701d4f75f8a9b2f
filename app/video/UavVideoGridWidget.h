#pragma once

#include "app/video/VideoSlotConfig.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class KovImageButton;
class MpvVideoPlayerWidget;
class QGridLayout;
class QLabel;
class QMouseEvent;
class QVBoxLayout;

// One cell of the video wall. The widgets belong to their Qt parents; the slot only points at them.
struct VideoSlot
{
    QWidget *cell = nullptr;
    QWidget *playerHost = nullptr;
    QVBoxLayout *hostLayout = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *stateLabel = nullptr;
    MpvVideoPlayerWidget *player = nullptr;
    QString vehicleId; // a label only: nothing binds a slot to a connected vehicle
    QString url;
    bool hasUrl = false;
};

// The floating video wall: eight slots, four or eight of them shown, each playing its stream muted.
class UavVideoGridWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UavVideoGridWidget(QWidget *parent = nullptr);
    ~UavVideoGridWidget() override;

    void prepareForClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void relayout(int columns);
    void toggleZoom(int slot);
    bool isSlotShown(int slot) const;
    void refreshPlayers();
    void playSlot(int slot);
    void stopSlot(int slot);
    void setSlotState(int slot, const QString &text, bool idle);
    void updateSlotTitle(int slot);
    bool ensurePlayer(int slot);
    VideoSlotConfig loadSlotConfig(int slot) const;
    QString fallbackSlotUrl(int slot) const;
    void saveSlotConfig(int slot, const VideoSlotConfig &config);
    void applySlotConfig(int slot, const VideoSlotConfig &config);
    void reloadAllSlots();
    void openSourceConfig();
    void closeWall();
    int slotIndexOf(QObject *object) const;
    void beginDrag(QMouseEvent *event);
    void dragTo(QMouseEvent *event);
    void endDrag();

    VideoSlot *slotAt(int slot);

    QWidget *m_titleBar = nullptr;
    KovImageButton *m_configButton = nullptr;
    KovImageButton *m_fourSlotButton = nullptr;
    KovImageButton *m_eightSlotButton = nullptr;
    QLabel *m_modeLabel = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    VideoSlot m_slots[kVideoSlotCount];
    int m_columns = 4;
    int m_zoomedSlot = 0;
    bool m_dragging = false;
    bool m_relayoutPending = false;
    QPoint m_pressPos;
    QPoint m_windowPos;
};
