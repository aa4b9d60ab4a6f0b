// The market order review popup.
#include <string>
#include <string_view>

#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/markets_order.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::markets {

using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

// Gaps and paddings below are fractions of this, while text sizes, radii and the card's width are
// given directly: 0.75f * kRem is a gap of 12, 0.5f * kRem one of 8.
constexpr float kRem = 16;

// Both buttons of the popup send through here. The popup keeps no state of its own, so a click
// changes nothing on screen until render_review is called with a changed review.
void send_order(const ui::UiMarketOrder& message) {
    backend::Backend::send(ui::msg::Markets{ui::markets_msg::Order{message}});
}

// A row of the review: the label at the left, the value right-aligned in what is left.
Element review_row(std::string id, std::string_view label, std::string value, std::uint32_t tone) {
    // Built before `id` is moved into the row, because a moved-from string can no longer be relied
    // on for its text. The row "order-review-price" gets the value id "order-review-price-value".
    std::string value_id = id + "-value";
    return ui_kit::row()
        .with_id(std::move(id))
        .items(Align::Center)
        .gap(0.75f * kRem)
        .padding(0, 0.375f * kRem)
        .child(ui_kit::text(std::string(label)).text_size(13).text_color(c(0x8FB3CC)).no_wrap())
        .child(ui_kit::text(std::move(value))
                   .with_id(std::move(value_id))
                   .grow()
                   .min_width(0)
                   .text_size(14)
                   .text_color(c(tone))
                   .text_align(ui_kit::TextAlign::End));
}

}  // namespace

// Amounts, price and fees arrive as finished texts and are shown unchanged; only the side's
// wording and the seconds left are put together here. The popup runs no timer: a `valid_for` of 12
// reads "12 s" until a review with another number is drawn.
Element render_review(const ui::page::MarketOrderReview& review) {
    // Picks both the sentence and the colour of the side row, so the two cannot disagree; whatever
    // is not Buy is drawn as a sell.
    const bool buy = review.side == ui::TradeSide::Buy;
    // The ticker is filled into the translated sentence, which leaves its place in the word order
    // to each translation.
    const std::string side = translate(buy ? "markets.review.side_buy" : "markets.review.side_sell",
                                       {{"asset_ticker", review.ticker}});
    // `accepting` disables Cancel as well as Accept, so once the view reports a running acceptance
    // neither a second Accept nor a late CancelReview can be clicked. Only Accept also shows the
    // busy state, since it is the action being waited for.
    return widgets::modal_card(480)
        .child(widgets::modal_title("arrow-left-right", translate("markets.review.title")))
        .child(ui_kit::column()
                   .with_id("order-review-amounts")
                   .full_width()
                   .radius(10)
                   .background(c(0x103652))
                   .padding(kRem, 0.5f * kRem)
                   .child(review_row("order-review-deliver", translate("common.deliver"),
                                     review.deliver, 0xFFFFFF))
                   .child(review_row("order-review-receive", translate("common.receive"),
                                     review.receive, 0xFFFFFF))
                   .child(review_row("order-review-price", translate("common.price"), review.price,
                                     0xFFFFFF)))
        .child(
            ui_kit::column()
                .with_id("order-review-details")
                .full_width()
                .child(review_row("order-review-side", translate("markets.review.side"), side,
                                  buy ? 0x2CCCBF : 0xFF7878))
                .child(review_row("order-review-fixed-fee", translate("markets.review.fixed_fee"),
                                  review.fixed_fee, 0xE4F1FA))
                .child(review_row("order-review-server-fee", translate("common.server_fee"),
                                  review.server_fee, 0xE4F1FA))
                .child(review_row("order-review-valid-for",
                                  translate("markets.review.quote_valid_for"),
                                  std::to_string(review.valid_for) + " s", 0xFFB43D)))
        .child(ui_kit::row()
                   .items(Align::Center)
                   .justify(ui_kit::Justify::End)
                   .gap(0.5f * kRem)
                   .child(ui_kit::button("order-review-cancel", translate("common.cancel"))
                              .with_variant(ui_kit::ButtonVariant::Flat)
                              .disabled(review.accepting)
                              .action([] { send_order(ui::order_msg::CancelReview{}); }))
                   .child(ui_kit::button("order-review-accept", translate("markets.review.accept"))
                              .with_icon("arrow-left-right")
                              .with_variant(ui_kit::ButtonVariant::Primary)
                              .disabled(review.accepting)
                              .busy_if(review.accepting)
                              .action([] { send_order(ui::order_msg::Accept{}); })));
}

}  // namespace velmarin::pages::markets
