// The Markets page and the country restriction notice as element trees: the list's status texts,
// groups and rows, the header's links and kind, what a click sends, and the notice's search,
// list and buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/country_restrictions.h"
#include "velmarin_desktop/ui/src/pages/markets.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
using test_support::get;
using test_support::texts;
using ui_kit::Element;
using Msgs = std::vector<ui::UiMsg>;

// All bytes of the id are `n`, so two ids are equal exactly when their numbers are.
ui::AssetId asset(std::uint8_t n) {
    ui::AssetId id{};
    id.bytes.fill(n);
    return id;
}

// `n` serves as both the base's asset id and its image id, while the quote is 100 for both. Rows
// therefore differ in their base and share one quote, as long as `n` is not 100 itself.
ui::MarketRow row(std::string base, std::string quote, std::uint8_t n, ui::MarketKind kind) {
    return ui::MarketRow{std::move(base), std::move(quote), {asset(n), asset(100)},
                         ui::ImageId{n},  ui::ImageId{100}, kind};
}

// Takes the identity of the market from a list row, so that the header and the row agree on the
// id. Prices and chart keep their defaults, and a test sets those it needs.
ui::page::MarketView view_of(const ui::MarketRow& r) {
    ui::page::MarketView m;
    m.base_ticker = r.base_ticker;
    m.quote_ticker = r.quote_ticker;
    m.id = r.id;
    m.base_icon = r.base_icon;
    m.quote_icon = r.quote_icon;
    m.kind = r.kind;
    m.book_loaded = true;
    return m;
}

// Rows of all three kinds, in the model's order; the second one selected.
page::Markets listed() {
    page::Markets p;
    p.rows = {row("USDt", "LBTC", 1, ui::MarketKind::Stablecoin),
              row("EURx", "LBTC", 2, ui::MarketKind::Stablecoin),
              row("BMN2", "LBTC", 3, ui::MarketKind::Amp),
              row("MM-01", "LBTC", 4, ui::MarketKind::Token),
              row("MM-02", "LBTC", 5, ui::MarketKind::Token)};
    // The selection is the market whose id equals that of row 1; no index is stored in the page.
    p.market = view_of(p.rows[1]);
    p.market->last_price = "0.00001620";
    p.connected = true;
    p.markets_loaded = true;
    return p;
}

ui::UiMsg markets_msg(ui::UiMarkets m) {
    return ui::msg::Markets{std::move(m)};
}

// `draw` wraps a copy of the page and renders it against the fixture's `view`. What a test changes
// in `view` thus carries over from one draw to the next, while the page is whatever is passed in.
struct MarketsTree : test_support::PageTree {
    Element draw(const page::Markets& p) { return markets::render(view, ui::UiPage{p}); }
};

// The list's text depends on `loaded` alone. The detail's text looks at the link first: without it
// the text is about connecting, even when the markets are loaded, and only with it does `loaded`
// decide between the other two.
TEST_F(MarketsTree, StatusTextsFollowTheLinkAndTheMarketList) {
    const struct {
        bool connected, loaded;
        const char* list;
        const char* detail;
    } cases[] = {
        {true, false, "Loading the markets…", "Loading the markets…"},
        {false, false, "Loading the markets…", "Connecting to the Velmarin server…"},
        {true, true, "The server lists no markets.", "No market to show."},
        {false, true, "The server lists no markets.", "Connecting to the Velmarin server…"},
    };
    for (const auto& c : cases) {
        page::Markets p;
        p.connected = c.connected;
        p.markets_loaded = c.loaded;
        const Element root = draw(p);
        EXPECT_EQ(get(root, "markets-list-status").text, c.list);
        EXPECT_EQ(get(root, "market-status").text, c.detail);
        EXPECT_FALSE(ui_kit::find(root, "chart-panel"));
    }
}

// A row's number is its index in the page's `rows`, and a heading takes the number of the first
// row below it: "markets-group-2" stands above "market-row-2". Headings use up no row numbers, so
// `market-row-i` is `rows[i]`.
TEST_F(MarketsTree, RowsAreGroupedByKindAndNumberedWithoutTheHeadings) {
    const Element root = draw(listed());
    const Element& list = get(root, "markets-list");
    EXPECT_EQ(list.scroll, view.markets_scroll) << "the position outlives the page";
    std::vector<std::string> order;
    for (const Element& e : list.children) order.push_back(e.id);
    EXPECT_EQ(order, (std::vector<std::string>{"markets-group-0", "market-row-0", "market-row-1",
                                               "markets-group-2", "market-row-2", "markets-group-3",
                                               "market-row-3", "market-row-4"}));
    EXPECT_EQ(texts(list),
              "STABLECOINS\nUSDt / LBTC\nEURx / LBTC\nAMP ASSETS\nBMN2 / LBTC\n"
              "TOKENS\nMM-01 / LBTC\nMM-02 / LBTC\n");

    page::Markets tokens = listed();
    // Dropping the first three rows leaves the two tokens. Their heading moves from group 3 to
    // group 0, and the kinds without rows get no heading at all.
    tokens.rows.erase(tokens.rows.begin(), tokens.rows.begin() + 3);
    // The selected market was among the erased rows, so it goes too.
    tokens.market.reset();
    EXPECT_EQ(test_support::ids(draw(tokens), "markets-group"),
              std::vector<std::string>{"markets-group-0"});
}

TEST_F(MarketsTree, TheSelectedRowTakesNoClickAndEveryOtherSelectsItsOwnMarket) {
    const page::Markets p = listed();
    const Element root = draw(p);
    const Element& selected = get(root, "market-row-1");
    // The selected row has neither a handler nor a hover style, so it does not look clickable
    // either; the coloured left border marks it instead.
    EXPECT_FALSE(selected.on_click);
    EXPECT_FALSE(selected.style.hover);
    EXPECT_EQ(selected.style.border_color, test_support::tone(0x00C5FF));
    EXPECT_EQ(selected.style.border.left, 2);
    // Rows 0, 2 and 4 are one of each kind, so a shift caused by a heading would show up as a
    // wrong id.
    for (const std::size_t i : {0u, 2u, 4u}) {
        const Element& other = get(root, ui_kit::element_id("market-row", i));
        // The assertion stops the test before an empty handler would be called.
        ASSERT_TRUE(other.on_click) << i;
        EXPECT_EQ(other.style.cursor, ui_kit::Cursor::Pointer);
        other.on_click();
    }
    // The messages come in the order of the clicks, each with the id of its own row.
    EXPECT_EQ(sent.messages, (Msgs{markets_msg(ui::markets_msg::Select{p.rows[0].id}),
                                   markets_msg(ui::markets_msg::Select{p.rows[2].id}),
                                   markets_msg(ui::markets_msg::Select{p.rows[4].id})}));
}

TEST_F(MarketsTree, TheHeaderLinksBothAssetsAndNamesTheKind) {
    const page::Markets p = listed();
    const Element root = draw(p);
    get(root, "market-base").on_click();
    get(root, "market-quote").on_click();
    // Each ticker opens its own side of the market: the base is asset 2 and the quote asset 100.
    EXPECT_EQ(sent.messages, (Msgs{markets_msg(ui::markets_msg::OpenAsset{p.market->id.base}),
                                   markets_msg(ui::markets_msg::OpenAsset{p.market->id.quote})}));
    EXPECT_EQ(texts(get(root, "market-base")), "EURx\n");
    EXPECT_EQ(get(root, "market-base").style.hover->text_color, test_support::tone(0x00C5FF));
    EXPECT_TRUE(ui_kit::find(root, "chart-panel"));

    // Only the AMP kind keeps its name in every language.
    for (const char* language : {"en", "de", "ja"}) {
        // The language holds until the end of the pass, so the page and the `translate` calls for
        // the expected text use the same one.
        velmarin_desktop::ScopedLanguage in{language};
        for (const auto kind :
             {ui::MarketKind::Stablecoin, ui::MarketKind::Amp, ui::MarketKind::Token}) {
            page::Markets k = listed();
            // Only the selected market's kind changes. Its row in the list is still a stablecoin,
            // so the label has to come from the market and not from the row.
            k.market->kind = kind;
            const std::string want = kind == ui::MarketKind::Amp ? "AMP"
                                     : kind == ui::MarketKind::Token
                                         ? translate("markets.kind.token")
                                         : translate("markets.kind.stablecoin");
            EXPECT_EQ(texts(get(draw(k), "market-kind")), want + "\n") << language;
        }
    }
}

TEST_F(MarketsTree, AnAbsentPriceIsAnEmDashWithoutTheTicker) {
    page::Markets p = listed();
    p.market->last_price.reset();
    // One price is absent and the other present in the same draw, which shows that the ticker is
    // left out per price and not for the whole header.
    p.market->indicative_price = "0.00001625";
    const Element root = draw(p);
    EXPECT_EQ(texts(get(root, "market-last-price")), "LAST PRICE\n\u2014\n");
    EXPECT_EQ(texts(get(root, "market-indicative-price")), "INDICATIVE\n0.00001625 LBTC\n");
}

TEST_F(MarketsTree, IconsWithoutAnImageAreTheDefaultIconAndTheQuoteOverlapsByAThird) {
    // The pair of icons is the first child of a row. The result is a reference into the tree, so
    // the tree has to outlive it.
    const auto icons_of = [](const Element& row) -> const Element& { return row.children[0]; };
    // The default icon is a box around a glyph, whereas a real picture is an element of kind
    // `Image`.
    const auto is_default = [](const Element& icon) {
        return icon.kind == ui_kit::Kind::Box && !icon.children.empty() &&
               icon.children[0].icon == "coins";
    };
    page::Markets p = listed();
    p.rows[0].base_icon = ui::ImageId{0};
    Element root = draw(p);
    const Element& pair = icons_of(get(root, "market-row-0"));
    // Two icons of 22 overlap by a third: the quote starts at 22 * 2 / 3, about 14.67, and ends 22
    // further on, at about 36.67, which is 22 * 5 / 3.
    EXPECT_EQ(pair.style.width, ui_kit::px(22 * 5.0f / 3));
    ASSERT_EQ(pair.children.size(), 2u);
    EXPECT_TRUE(is_default(pair.children[0])) << "image id 0";
    EXPECT_TRUE(is_default(pair.children[1].children[0])) << "an id the map does not hold";
    EXPECT_EQ(pair.children[1].style.padding.left, 22 * 2.0f / 3);

    // The map now holds the quote's id. Three bytes will do, as only the kind of the element is
    // checked and nothing is painted.
    view.images[ui::ImageId{100}] =
        ui_kit::make_image(ui_kit::ImageFormat::Png, std::vector<std::uint8_t>{1, 2, 3});
    // The new tree replaces the old one, so `pair` must not be used after this line.
    root = draw(p);
    const Element& with_image = icons_of(get(root, "market-row-0"));
    EXPECT_EQ(with_image.children[1].children[0].kind, ui_kit::Kind::Image);
}

// The left column has one child, and a second when both the market and the form are there. Each of
// the two is taken away in turn, so neither is enough by itself.
TEST_F(MarketsTree, TheOrderPanelNeedsASelectedMarketAndTheForm) {
    view.order_form.emplace();
    page::Markets none = listed();
    none.market.reset();
    EXPECT_EQ(get(draw(none), "markets-left").children.size(), 1u);
    EXPECT_EQ(get(draw(listed()), "markets-left").children.size(), 2u);
    view.order_form.reset();
    EXPECT_EQ(get(draw(listed()), "markets-left").children.size(), 1u);
}

TEST_F(MarketsTree, APageOfAnotherKindIsABug) {
    // In this style the death test runs the test program anew for the dying statement, which does
    // not depend on what other threads of this process are doing at the time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is matched against what the dying process writes to stderr, so a crash for another
    // reason does not pass.
    EXPECT_DEATH((void)markets::render(view, ui::UiPage{page::Addresses{}}),
                 "the markets page is built from its page only");
    EXPECT_DEATH((void)country_restrictions::render(view, ui::UiPage{page::Markets{}}),
                 "the notice is built from its page only");
}

// --- The country restriction notice ---------------------------------------------------------

const std::vector<std::string> kCountries = {
    "Austria (Österreich)",  "France (France)",   "French Guiana (Guyane française)",
    "Germany (Deutschland)", "İzmirland (İzmir)", "Türkiye (Türkiye)",
};

// By default there is no link and the list is the six countries. The list is taken by value and
// moved into the shared list, so `kCountries` itself is never touched.
page::CountryRestrictions notice(std::optional<std::string> link = std::nullopt,
                                 std::vector<std::string> countries = kCountries) {
    return page::CountryRestrictions{"CMSTR", std::move(link),
                                     ui::SharedList<std::string>(std::move(countries))};
}

// A query matches anywhere in the entry, not only at its start: "fra" finds French Guiana through
// "française", since "french" does not contain it. A query of nothing but blanks, the ideographic
// space included, is trimmed to empty and matches all.
TEST(CountryMatching, TrimsAndLowerCasesEveryCodePointOfBothSides) {
    const struct {
        const char* query;
        std::vector<std::string> want;
    } cases[] = {
        {"", kCountries},
        {" \u3000\t", kCountries},
        {" FRA ", {"France (France)", "French Guiana (Guyane française)"}},
        {"ÖSTER", {"Austria (Österreich)"}},
        {"y (de", {"Germany (Deutschland)"}},  // across both names
        {"TÜRK", {"Türkiye (Türkiye)"}},
        // Full lower-casing makes "İ" an "i" and a combining dot above, on either side: it
        // finds an "İ" and no plain "i", and a plain "iz" does not find "İz".
        {"İZMIR", {"İzmirland (İzmir)"}},
        {"i\u0307z", {"İzmirland (İzmir)"}},
        {"iz", {}},
        {"TÜRKİYE", {}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        // The result is compared as a list, so the matches must also keep the order of the
        // countries.
        EXPECT_EQ(country_restrictions::matching(kCountries, c.query), c.want) << c.query;
    }
}

struct NoticeTree : test_support::PageTree {
    Element draw(const page::CountryRestrictions& p) {
        return country_restrictions::render(view, ui::UiPage{p});
    }
    // Goes through the search's own edit handler, as a key in the window would, with the whole new
    // text and not just the added letters. The form in `view` must exist by then.
    void type(const std::string& text) { view.country_form->search->user_edited(text); }
    // Reads the text of each child of the list, so the line saying that nothing matches is
    // returned as if it were a country.
    std::vector<std::string> shown(const Element& root) {
        std::vector<std::string> out;
        for (const Element& e : get(root, "restrictions-list").children) out.push_back(e.text);
        return out;
    }
};

TEST_F(NoticeTree, TypingOpensTheListAndClearingLeavesItOpen) {
    Element root = draw(notice());
    EXPECT_EQ(view.country_form->search->placeholder(), "Open the list");
    EXPECT_FALSE(ui_kit::find(root, "restrictions-list-panel")) << "collapsed at first";
    EXPECT_EQ(get(root, "restrictions-count").text, "Blocked countries · 6");

    type("   ");
    EXPECT_FALSE(view.country_form->list_open) << "a blank text does not open it";
    // Even a blank text asks for a redraw, although the list stays closed.
    EXPECT_EQ(redraws, 1);
    type(" FRA ");
    EXPECT_TRUE(view.country_form->list_open);
    root = draw(notice());
    // The panel keeps its fixed height with just two matches in it.
    EXPECT_EQ(get(root, "restrictions-list-panel").style.height, ui_kit::px(196));
    EXPECT_EQ(shown(root),
              (std::vector<std::string>{"France (France)", "French Guiana (Guyane française)"}));

    type("Narnia");
    root = draw(notice());
    // The message takes the place of the rows inside the list, so the panel stays open.
    EXPECT_EQ(shown(root), std::vector<std::string>{"No blocked country matches."});
    EXPECT_TRUE(ui_kit::find(root, "restrictions-no-match"));
    EXPECT_EQ(get(root, "restrictions-count").text, "Blocked countries · 6")
        << "the count is of every blocked country";

    type("");
    root = draw(notice());
    // Typing opens the list but does not close it; an empty text merely lifts the filter.
    EXPECT_TRUE(view.country_form->list_open);
    EXPECT_EQ(shown(root), kCountries);
    EXPECT_TRUE(sent.messages.empty()) << "the search is the page's own";
}

TEST_F(NoticeTree, TheToggleFlipsTheListWithItsIconAndTooltip) {
    Element root = draw(notice());
    // The pointer leads into `root`, so it has to be fetched again each time `root` is assigned.
    const Element* toggle = &get(root, "restrictions-toggle");
    EXPECT_EQ(toggle->icon, "chevron-down");
    EXPECT_EQ(toggle->tooltip, "Open the list");
    // The click changes the view and not the tree already drawn, so its effect shows in the next
    // draw.
    toggle->on_click();
    root = draw(notice());
    toggle = &get(root, "restrictions-toggle");
    EXPECT_EQ(toggle->icon, "chevron-up");
    EXPECT_EQ(toggle->tooltip, "Close the list");
    EXPECT_TRUE(ui_kit::find(root, "restrictions-list"));
    EXPECT_TRUE(ui_kit::find(root, "restrictions-scrollbar"));
    // This handler belongs to the second tree, which is still held by `root`, and the result is
    // read from a separate draw.
    toggle->on_click();
    EXPECT_FALSE(ui_kit::find(draw(notice()), "restrictions-list"));
    // One redraw for each of the two clicks, and nothing for the model, since the open state is
    // the page's own.
    EXPECT_EQ(redraws, 2);
    EXPECT_TRUE(sent.messages.empty());
}

TEST_F(NoticeTree, TheFooterOffersRegisteringOnlyWithALink) {
    // While it is in scope, the recorder receives the links that would otherwise go to the
    // desktop, and the test reads them from `opened`.
    testing_ui::RecordingDesktop desktop;
    Element root = draw(notice());
    EXPECT_TRUE(ui_kit::find(root, "restrictions-hide"));
    EXPECT_FALSE(ui_kit::find(root, "restrictions-register"));

    root = draw(notice("https://issuer.invalid/register"));
    get(root, "restrictions-register").on_click();
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://issuer.invalid/register"});
    // Registering is settled between the page and the desktop, so the model hears nothing of it.
    EXPECT_TRUE(sent.messages.empty());
    get(root, "restrictions-hide").on_click();
    get(root, "restrictions-close").on_click();
    // Hiding and closing are different messages: the first also asks not to be shown again.
    EXPECT_EQ(sent.messages,
              (Msgs{ui::msg::CountryRestrictions{ui::UiCountryRestrictions::DontShowAgain},
                    ui::msg::CountryRestrictions{ui::UiCountryRestrictions::Close}}));
    EXPECT_EQ(get(root, "restrictions-hint").text,
              "CMSTR can be held by residents of some countries only.");
}

TEST_F(NoticeTree, AnAssetThatAllowsNoCountryCountsAll250) {
    std::vector<std::string> all;
    // The names are made up, as the count comes from the length of the list and not from a table
    // of known countries.
    for (int i = 0; i < 250; ++i) all.push_back("Country " + std::to_string(i));
    const Element root = draw(notice(std::nullopt, all));
    EXPECT_EQ(get(root, "restrictions-count").text, "Blocked countries · 250");
}

}  // namespace
}  // namespace velmarin::pages
