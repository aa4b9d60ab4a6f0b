/*
 * Draws an editor for the Electrum servers of each network and sends the edited choices to the
 * backend. render() keeps the edits in the view's form and, for the open tab, has server() draw
 * one block per form row, joining the edits with the presets and the status that the model's
 * current rows give for the same network and chain. Picking, ticking and changing tabs only write
 * to the form and ask for a redraw. Test and Save both go through send_check(), which turns form
 * rows into one CheckElectrum message, and both are held back while a check is running.
 */
#include "velmarin_desktop/ui/src/pages/settings_electrum.h"

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/settings.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::settings::electrum {

namespace ui = velmarin_desktop::ui;
using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

constexpr float kRem = 16;
// Preset ids leave room for this many presets per row.
constexpr std::size_t kIdsPerRow = 16;
// An example name under a domain reserved for examples.
constexpr const char* kHostPlaceholder = "electrum.example.org";

std::shared_ptr<ui_kit::TextInput> input(std::string placeholder, const std::string& text) {
    auto in = ui_kit::TextInput::create({.placeholder = std::move(placeholder)});
    in->set_text(text);
    return in;
}

// Network and chain together are the key, so the model may reorder its rows without mixing up the
// form. The first match wins, and null means the model has no such row. The pointer leads into
// `rows` and must not be kept beyond the draw.
const ui::ElectrumServerRow* model_row(const std::vector<ui::ElectrumServerRow>& rows,
                                       const FormRow& row) {
    for (const ui::ElectrumServerRow& r : rows) {
        if (r.network == row.network && r.chain == row.chain) return &r;
    }
    return nullptr;
}

// The form row at `index` when the form still has it: listeners may run after it has gone.
FormRow* form_row(app_view::AppView& view, std::size_t index) {
    // Covers both a dropped form and a new one with fewer rows. The result points into the form's
    // vector, so callers use it at once and don't store it.
    if (!view.electrum_form || index >= view.electrum_form->rows.size()) return nullptr;
    return &view.electrum_form->rows[index];
}

Element labelled(std::string_view kicker, Element content) {
    return ui_kit::column()
        .gap(0.5f * kRem)
        .child(widgets::kicker(kicker))
        .child(std::move(content));
}

std::optional<Element> status_line(const std::optional<ui::ElectrumStatus>& status,
                                   std::size_t index) {
    // No status gives no element, and the caller's child() then adds nothing to the column.
    if (!status) return std::nullopt;
    const std::string id = ui_kit::element_id("settings-electrum-status", index);
    return std::visit(
        [&id]<class S>(const S& s) -> Element {
            if constexpr (std::is_same_v<S, ui::ElectrumChecking>) {
                return widgets::hint(translate("settings.electrum.checking")).with_id(id);
            } else if constexpr (std::is_same_v<S, ui::ElectrumConnected>) {
                return ui_kit::row()
                    .with_id(id)
                    .items(Align::Center)
                    .gap(0.5f * kRem)
                    .text_size(13)
                    .text_color(c(0x2CCCBF))
                    .child(ui_kit::icon("circle-check", kRem))
                    .child(ui_kit::text(translate("settings.electrum.connected",
                                                  {{"height", std::to_string(s.height)}}))
                               .grow()
                               .min_width(0));
            } else {
                // Takes whichever alternative is left and needs a `text` member in it, so a new
                // status type without one fails to compile here.
                return widgets::note(true, s.text).with_id(id);
            }
        },
        *status);
}

void send_check(app_view::AppView& view, bool save) {
    if (!view.electrum_form) return;
    const ElectrumForm& form = *view.electrum_form;
    std::optional<Network> network;
    // Test is limited to the open tab: with tab 1 only the Testnet rows are sent. For Save the
    // network stays empty, which inputs() reads as all rows, so edits on the tab that is not
    // showing are saved too.
    if (!save) network = TAB_NETWORKS[form.tab];
    backend::Backend::send(
        ui::msg::Settings{ui::settings_msg::CheckElectrum{form.inputs(network), save}});
}

}  // namespace

ElectrumForm ElectrumForm::make(const std::vector<ui::ElectrumServerRow>& rows) {
    ElectrumForm form;
    form.rows.reserve(rows.size());
    for (const ui::ElectrumServerRow& r : rows) {
        // The values are matched to FormRow's fields by position: selected, host, port, tls,
        // chain, network. Reordering the struct means reordering this line. The tab keeps its
        // default of 0.
        form.rows.push_back(FormRow{r.selected, input(kHostPlaceholder, r.host),
                                    input("50002", r.port), r.tls, r.chain, r.network});
    }
    return form;
}

std::vector<ui::ElectrumServerInput> ElectrumForm::inputs(std::optional<Network> network) const {
    std::vector<ui::ElectrumServerInput> out;
    for (const FormRow& row : rows) {
        if (network && row.network != *network) continue;
        // The custom host, port and TLS flag are sent even when a preset is selected; `selected`
        // tells the receiver which of the two counts, and an empty one means the custom server.
        out.push_back(ui::ElectrumServerInput{
            row.network, row.chain, row.selected,
            ui::ElectrumCustom{row.host->text(), row.port->text(), row.tls}});
    }
    return out;
}

std::string tab_label(Network network) {
    return translate(network == Network::Mainnet ? "settings.electrum.mainnet"
                                                 : "settings.electrum.testnet");
}

// `index` is the row's place in the whole form, not in the tab. The element ids and the handlers'
// lookups both depend on that.
std::optional<Element> server(app_view::AppView& view, std::size_t index, const FormRow& row,
                              const std::vector<ui::ElectrumServerRow>& rows, bool checking) {
    const ui::ElectrumServerRow* shown = model_row(rows, row);
    if (!shown) return std::nullopt;
    // Besides being the number of presets, n is the position of the custom option, which is added
    // after them.
    const std::size_t n = shown->presets.size();
    std::vector<std::string> labels;
    std::vector<std::string> ids;
    for (std::size_t k = 0; k < n; ++k) {
        // The address goes on the radio's second line: a radio's label is one text.
        labels.push_back(shown->presets[k].name + "\n" + shown->presets[k].address);
        // With 16 ids per row, preset 3 of row 2 gets 16 * 2 + 3 = 35. The custom option uses up
        // one id as well, so ids of neighbouring rows stay apart as long as a row has at most 15
        // presets.
        ids.push_back(ui_kit::element_id("settings-electrum-preset", kIdsPerRow * index + k));
    }
    // Labels and ids are paired by position, so custom must come last in both lists.
    labels.push_back(translate("settings.electrum.custom"));
    ids.push_back(ui_kit::element_id("settings-electrum-preset", kIdsPerRow * index + n));
    // Turns the optional choice into a radio position. With three presets, a selected 1 stays 1
    // and no selection becomes 3, the custom option. The comparison with n keeps the position
    // within the labels.
    const std::size_t chosen = row.selected && *row.selected < n ? *row.selected : n;

    Element column =
        ui_kit::column()
            .gap(0.5f * kRem)
            .child(widgets::kicker(row.chain == Chain::Liquid ? "Liquid" : "Bitcoin"))
            .child(ui_kit::radio_group(ui_kit::element_id("settings-electrum-server", index),
                                       std::move(labels), chosen)
                       .with_option_ids(std::move(ids))
                       .gap(0.5f * kRem)
                       .disabled(checking)
                       .on_pick([&view, index, n](std::size_t c) {
                           // The handler holds the index and not `row`, which refers to a form
                           // that may be gone when the click arrives. The parameter `c` is the
                           // picked position and hides the colour function of the same name.
                           FormRow* r = form_row(view, index);
                           if (!r) return;
                           // The reverse of `chosen`: with three presets a pick of 1 stores 1, and
                           // a pick of 3 stores none, which stands for the custom server.
                           r->selected =
                               c < n ? std::optional(static_cast<std::uint32_t>(c)) : std::nullopt;
                           view.redraw();
                       }));
    // The custom inputs are drawn only while no preset is selected. Their texts belong to the
    // form's TextInput objects, so choosing a preset and then coming back to custom finds them
    // unchanged.
    if (!row.selected) {
        column.child(ui_kit::column()
                         .gap(0.75f * kRem)
                         .padding(ui_kit::Edges{0, 0, 0, 1.5f * kRem})
                         .child(ui_kit::row()
                                    .gap(0.75f * kRem)
                                    .child(labelled(translate("settings.electrum.host"),
                                                    ui_kit::text_input(row.host)
                                                        .with_id(ui_kit::element_id(
                                                            "settings-electrum-host", index))
                                                        .disabled(checking))
                                               .grow()
                                               .min_width(0))
                                    .child(labelled(translate("common.port"),
                                                    ui_kit::text_input(row.port)
                                                        .with_id(ui_kit::element_id(
                                                            "settings-electrum-port", index))
                                                        .disabled(checking))
                                               .width(110)
                                               .fixed()))
                         .child(ui_kit::checkbox(ui_kit::element_id("settings-electrum-tls", index),
                                                 translate("settings.electrum.tls"), row.tls)
                                    .disabled(checking)
                                    .on_check([&view, index](bool on) {
                                        FormRow* r = form_row(view, index);
                                        if (!r) return;
                                        // Kept in the form until Test or Save; the redraw shows
                                        // the new tick, since the checkbox is drawn from row.tls.
                                        r->tls = on;
                                        view.redraw();
                                    })));
    }
    // The status belongs to the model's row, so editing the form doesn't clear it; it changes when
    // the model sends another.
    column.child(status_line(shown->status, index));
    return column;
}

Element render(app_view::AppView& view, const std::vector<ui::ElectrumServerRow>& rows,
               bool checking) {
    // Made only when the slot is empty. Later rows from the model reach the page through server(),
    // as presets and status, and never overwrite the edits.
    if (!view.electrum_form) view.electrum_form = ElectrumForm::make(rows);
    const ElectrumForm& form = *view.electrum_form;
    Element tabs = ui_kit::row().gap(0.5f * kRem);
    for (std::size_t t = 0; t < TAB_NETWORKS.size(); ++t) {
        tabs.child(widgets::segment({"settings-electrum-tab", t}, tab_label(TAB_NETWORKS[t]),
                                    t == form.tab)
                       .action([&view, t] {
                           if (!view.electrum_form) return;
                           // Only the choice of rows to draw changes; the rows of the other tab
                           // keep their edits.
                           view.electrum_form->tab = t;
                           view.redraw();
                       }));
    }
    Element card = widgets::modal_card(520)
                       .child(widgets::modal_title("server", translate("settings.electrum.title")))
                       .child(widgets::hint(translate("settings.electrum.hint")))
                       .child(std::move(tabs));
    // A tab outside the array falls back to the first network instead of reading past its end.
    const Network network = TAB_NETWORKS[form.tab < TAB_NETWORKS.size() ? form.tab : 0];
    // Rows of the other network are skipped, not renumbered. If the form holds two Mainnet rows
    // and then two Testnet rows, the Testnet tab draws indexes 2 and 3.
    for (std::size_t i = 0; i < form.rows.size(); ++i) {
        if (form.rows[i].network != network) continue;
        card.child(server(view, i, form.rows[i], rows, checking));
    }
    // The empty growing box takes the free width, which keeps Back on the left and pushes Test and
    // Save to the right.
    return std::move(card).child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .child(back_button())
            .child(ui_kit::box().grow())
            .child(ui_kit::button("settings-electrum-test", translate("settings.electrum.test"))
                       .disabled(checking)
                       .action([&view, checking] {
                           // The flag is the one of the draw that made this button. It is tested
                           // here as well as in disabled(), so a click can't start a second check.
                           if (!checking) send_check(view, false);
                       }))
            .child(ui_kit::button("settings-electrum-save", translate("common.save"))
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(checking)
                       .busy_if(checking)
                       .action([&view, checking] {
                           if (!checking) send_check(view, true);
                       })));
}

}  // namespace velmarin::pages::settings::electrum
