// The Instant Swap popup as element trees: which icon an asset row shows, the "-" of an absent
// price or fee, and picks that reach a select the form has since replaced or a row outside its
// list.
#include <gtest/gtest.h>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/instant_swap.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sm = velmarin_desktop::ui::swap_msg;
using test_support::get;
using test_support::texts;
using ui_kit::Element;
using Msgs = std::vector<ui::UiMsg>;

page::InstantSwap swap_page() {
    return std::get<page::InstantSwap>(preview::pages("instant-swap")->back());
}

struct SwapTree : test_support::PageTree {
    Element draw(const page::InstantSwap& p) { return instant_swap::render(view, p); }
};

TEST_F(SwapTree, AnAssetRowShowsItsIconOnlyWhenTheAssetIsListedAndItsImageHasArrived) {
    page::InstantSwap p = swap_page();
    // The preview's L-BTC has icon 0 and USDt icon 1; only USDt's image is here.
    view.images[p.receive_assets[0].icon] = ui_kit::make_image(ui_kit::ImageFormat::Png, {});
    Element root = draw(p);
    EXPECT_EQ(get(root, "swap-deliver-icon").kind, ui_kit::Kind::Box) << "not yet in the map";
    EXPECT_EQ(get(root, "swap-receive-icon").kind, ui_kit::Kind::Image);

    view.images[p.deliver_assets[0].icon] = ui_kit::make_image(ui_kit::ImageFormat::Png, {});
    p.receive_asset = p.deliver_assets[0].asset_id;  // not in the receive list
    root = draw(p);
    EXPECT_EQ(get(root, "swap-deliver-icon").kind, ui_kit::Kind::Image);
    EXPECT_EQ(get(root, "swap-receive-icon").kind, ui_kit::Kind::Box);
    EXPECT_EQ(get(root, "swap-receive-asset").selected, std::nullopt);
}

TEST_F(SwapTree, AnAbsentPriceOrFeeShowsADash) {
    page::InstantSwap p = swap_page();
    p.price.reset();
    const Element root = draw(p);
    EXPECT_EQ(texts(get(root, "swap-price")), "Price\n-\n");
    EXPECT_EQ(texts(get(root, "swap-server-fee")), "Server fee\n0.00000150 LBTC\n");
    p.server_fee.reset();
    EXPECT_EQ(texts(get(draw(p), "swap-server-fee")), "Server fee\n-\n");
}

TEST_F(SwapTree, PicksOnAReplacedSelectOrOutsideTheListSendNothing) {
    page::InstantSwap p = swap_page();
    const Element before = draw(p);
    const auto stale_pick = get(before, "swap-deliver-asset").on_select;
    // New balances: a new list, so a new select; the old tree's select is stale.
    p.deliver_assets[1].balance = "1,000.00";
    const Element after = draw(p);
    stale_pick(1);
    EXPECT_TRUE(sent.messages.empty());
    get(after, "swap-deliver-asset").on_select(5);
    EXPECT_TRUE(sent.messages.empty()) << "a row outside the cached list";
    get(after, "swap-deliver-asset").on_select(1);
    EXPECT_EQ(sent.messages,
              Msgs{ui::msg::InstantSwap{sm::SetDeliverAsset{p.deliver_assets[1].asset_id}}});

    // Without a chosen asset any listed row is sent, the first too.
    sent.messages.clear();
    p.receive_asset.reset();
    get(draw(p), "swap-receive-asset").on_select(0);
    EXPECT_EQ(sent.messages,
              Msgs{ui::msg::InstantSwap{sm::SetReceiveAsset{p.receive_assets[0].asset_id}}});
}

}  // namespace
}  // namespace velmarin::pages
