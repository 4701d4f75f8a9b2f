// The custom telemetry card list as the operator sees it: 50 cards, offscreen.
// - PaintFiftyCards: every card painted into an image (the list's first paint, or a paint after
//   a resize), per paint (ms). Goal: under 16 ms.
// - UpdateOneChangedCard: one telemetry update announced for all 50 cards of which one changed
//   its value, through to the window's repaint, per update (µs).
#include "app/telemetry/CustomTeleDataListView.h"
#include "app/telemetry/CustomTeleDataListViewDelegate.h"

#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include "bench/BenchMain.h"

#include <spdlog/spdlog.h>

#include <QApplication>
#include <QImage>

#include <memory>

namespace {

constexpr int kCards = 50;

struct CardList
{
    CardList()
    {
        box = std::make_shared<RynTeleDataItemBox>();
        model.setTeleDataItemBox(box);
        QList<RynTeleDataElement::TeleElementId> ids;
        for (int command : {0x21, 0x22, 0x25}) {
            for (const auto &element : box->getDataItem(command)->dataElementList()) {
                if (ids.size() < kCards) {
                    element->setValue(QStringLiteral("%1.25").arg(int(element->id())));
                    ids << element->id();
                }
            }
        }
        model.setTeleDataEids(ids);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        // Ten cards a row, five rows: every card in sight.
        view.resize(10 * CustomTeleDataListView::kGridWidth, 5 * CustomTeleDataListView::kGridHeight);
        view.setStyleSheet(QStringLiteral("QListView { background: #102040; }"));
    }

    std::shared_ptr<RynTeleDataItemBox> box;
    CustomTeleDataListModel model;
    CustomTeleDataListViewDelegate delegate;
    CustomTeleDataListView view;
};

void PaintFiftyCards(benchmark::State &state)
{
    CardList list;
    list.view.show();
    QCoreApplication::processEvents();
    if (list.model.rowCount() != kCards) {
        state.SkipWithError("the list did not get 50 cards");
        return;
    }
    QImage image(list.view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        list.view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("ms per paint of 50 cards into an image");
}
BENCHMARK(PaintFiftyCards)->Unit(benchmark::kMillisecond);

void UpdateOneChangedCard(benchmark::State &state)
{
    CardList list;
    list.view.show();
    QCoreApplication::processEvents();
    const std::shared_ptr<RynTeleBaseDataItem> ahrs = list.box->getDataItem(0x21);
    const std::shared_ptr<RynTeleDataElement> roll = list.box->getDataElement(RynTeleDataElement::AhrsRoll);
    list.model.handleTeleDataChanged(ahrs); // the view learns what every card shows
    QCoreApplication::processEvents();
    int value = 0;
    for (auto _ : state) {
        roll->setValue(QString::number(++value));
        list.model.handleTeleDataChanged(ahrs);
        QCoreApplication::processEvents();
    }
    state.SetLabel("us per update of 50 cards with one changed, repaint included");
}
BENCHMARK(UpdateOneChangedCard)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    spdlog::set_level(spdlog::level::warn); // the model notes every rebuild without a vehicle
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
