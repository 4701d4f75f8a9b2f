#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class KovImageButton;
class QFrame;

// The map layer chooser floating over the map: a button that opens a small panel above it with
// the three layers (satellite, ordinary map, satellite with roads). Choosing a layer closes the
// panel and reports the choice; the widget starts on layer 0 and needs nothing from the station.
// GUI thread only.
class MapLayerControlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MapLayerControlWidget(QWidget *parent = nullptr);
    ~MapLayerControlWidget() override;

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    int currentLayer() const { return m_currentLayer; }

    // The parts, for tests.
    QWidget *popup() const { return m_popup; }
    KovImageButton *layerButton() const { return m_layerButton; }
    QWidget *layerRow(int layerId) const;
    QFrame *layerRadio(int layerId) const;
    QFrame *layerDot(int layerId) const;

signals:
    void mapLayerStyleChanged(int layerId);
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LayerItem
    {
        int id = 0;
        QString label;
        QWidget *row = nullptr;
        QFrame *radio = nullptr;
        QFrame *dot = nullptr;
    };

    void chooseLayer(int layerId);
    void markCurrentLayer();

    QWidget *m_popup = nullptr;
    KovImageButton *m_layerButton = nullptr;
    std::vector<LayerItem> m_layerItems;
    int m_currentLayer = 0;
    bool m_expanded = false;
};
