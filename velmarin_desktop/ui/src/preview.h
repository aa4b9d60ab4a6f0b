// Preview mode: any one screen with canned data and no back end, by name from VELMARIN_PREVIEW
// ("list" prints the names), in the language of VELMARIN_PREVIEW_LANG. The fixture builders make
// the canned pages and values; each is a pure function.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/ui/src/backend.h"

namespace velmarin::preview {

namespace ui = velmarin_desktop::ui;

// The 51 screen names, in their fixed order.
std::span<const std::string_view> names();

// VELMARIN_PREVIEW without surrounding white space; nothing when unset, not UTF-8 or blank.
std::optional<std::string> from_env();
// VELMARIN_PREVIEW_LANG, trimmed, when it names one of `languages` (the available ones by
// default) as that list spells it.
std::optional<std::string> language_from_env();
std::optional<std::string> language_from_env(std::span<const std::string> languages);
// The preview language, or "en".
std::string language();
// VELMARIN_PREVIEW_SHOT, trimmed: the PNG file to save the preview's window to, after which the
// program ends instead of running (a repeatable screenshot of one screen in one language).
std::optional<std::string> shot_from_env();

// The page stack of a preview name; nothing for a name not in the table.
std::optional<ui::Pages> pages(std::string_view name);
// The filled and closed queue of the preview's UI effects: the language (when set), the stack
// (the fatal-error page for an unknown name), and the saved-to notice of "transactions-exported".
backend::EffectReceiver effects(std::string_view name);
backend::EffectReceiver effects(std::string_view name, std::optional<std::string> language);

// Fixture builders.
ui::AssetId asset(std::string_view hex);
ui::page::Main wallet();
ui::page::Main watch_only_wallet();
// `page` with the watch-only flag set when it is a main page; any other page unchanged.
ui::UiPage watch_only_wallet(ui::UiPage page);
std::vector<ui::TxRow> tx_rows();
ui::page::Transactions transactions();
ui::page::TxDetails tx_details();
ui::page::Addresses addresses();
std::vector<ui::DescriptorRow> descriptor_rows();
std::vector<ui::SendAsset> send_assets();
std::vector<ui::SwapAsset> swap_assets();
ui::page::Markets markets();
ui::page::Markets markets_with(ui::MarketOrder order);
std::vector<ui::Candle> candles();
ui::OrderRow order(std::string_view price, std::string_view amount, std::string_view total);
ui::OrderAmounts order_amounts();
ui::MarketOrder market_order(ui::TradeSide side, std::string_view amount, ui::OrderQuote quote);
ui::page::Ostrelle ostrelle(bool send);
ui::TetherTerms tether_terms(std::string_view token, std::string_view contract);
ui::TetherSummary tether_summary(std::string_view received, std::string_view fee);
ui::Pages watch_only(std::optional<std::string> file, std::vector<ui::AnyAccount> accounts,
                     std::vector<std::string> problems, std::vector<std::string> notes);
ui::page::Settings settings_electrum();
std::vector<ui::ElectrumServerRow> electrum_rows();
std::vector<ui::LanguageRow> language_rows(std::span<const std::string> codes);
std::pair<std::string, std::string> cost_row(std::string_view label, std::string_view value);

}  // namespace velmarin::preview
