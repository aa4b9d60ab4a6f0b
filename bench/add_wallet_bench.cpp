// The add-wallet wizard's costs: the phrase import with all seven accounts on the test network,
// the save sequence from the wizard's SaveWallet to the opened wallet (the account starts it asks
// for are left out) on a temporary directory, and the watch-only parse of a typed seven-line
// text (done on every keystroke) and of a 1 MiB export file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support.h"
#include "platform/net/src/channel.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/kv_man.h"
#include "velmarin_wallet/src/watch_only.h"

namespace {

using bench::median_ms;
using namespace velmarin_desktop;
using Clock = std::chrono::steady_clock;
namespace aw = model::add_wallet;
using velmarin_wallet::network::Network;

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

ui::AccountFlags all_accounts() {
    return {true, true, true, true, true, true, true};
}

// The import's wallet: the PIN step's, taken out of the wizard.
aw::NewWallet imported() {
    // Runs the same import that main times. The wizard is local, so the wallet is moved out of its
    // Pin state before it goes. std::get throws if the import did not reach that state, which
    // matters because the timed import drops its result.
    auto wizard = aw::Model::make("/tmp", std::nullopt);
    model::Effects effects;
    (void)wizard.update(
        ui::add_wallet_msg::Import{Network::Testnet, ui::Secret(kPhrase), all_accounts()}, {},
        effects);
    return std::move(std::get<aw::state::Pin>(wizard.state).step.wallet);
}

std::string typed_text(const aw::NewWallet& wallet) {
    std::string text;
    for (const auto& [kind, descriptor] : wallet.accounts) text += descriptor.to_string() + "\n";
    for (const auto& [kind, descriptor] : wallet.btc_accounts) text += descriptor + "\n";
    text += "wpkh(tprv8ZgxMBicQKsPd)\n";  // the seventh line: a private key by mistake
    return text;
}

// Spaces go in just before the last closing brace, where JSON allows them, so the text still
// parses and is exactly 1 MiB long: an export of 3,000 bytes gets 1,045,576 spaces. The export
// itself must not be longer than 1 MiB, or the unsigned subtraction wraps round to a huge count.
std::string big_export(const aw::NewWallet& wallet) {
    velmarin_wallet::watch_only::Export out;
    out.network = wallet.network;
    out.liquid = wallet.accounts;
    out.bitcoin = wallet.btc_accounts;
    std::string json = out.to_json().expose();
    const std::size_t close = json.rfind('}');
    json.insert(close, std::string((1u << 20) - json.size(), ' '));
    return json;
}

}  // namespace

int main() {
    const double import_ms = median_ms(20, [] {
        auto wizard = aw::Model::make("/tmp", std::nullopt);
        model::Effects effects;
        (void)wizard.update(
            ui::add_wallet_msg::Import{Network::Testnet, ui::Secret(kPhrase), all_accounts()}, {},
            effects);
    });

    const aw::NewWallet wallet = imported();
    const auto root = std::filesystem::temp_directory_path() / "velmarin-add-wallet-bench";
    // The directory name is fixed, so files left by a run that was cut short, such as w0.vmk, are
    // cleared first.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "wallets");
    auto [sender, receiver] = net::make_channel<runtime::Msg>();
    // Answers are queued as messages instead of being given to the model in the callback, so the
    // model changes only where this function calls it.
    velmarin_wallet::kv_man::KvManager kv(
        [sender](velmarin_wallet::kv_man::ReqId id, velmarin_wallet::kv_man::Result result) {
            sender.send(runtime::msg::Kv{id, std::move(result)});
        });
    dirs::Dirs dirs{root / "wallets", root, root, root / "cache"};
    const velmarin_wallet::settings_db::Item terms{{0}, {}};
    auto app = model::Model::make(dirs, std::span(&terms, 1), {}, "en").first;
    int n = 0;
    // Each round saves to a new file (w0.vmk, w1.vmk and so on) and gives away a clone, because
    // the original wallet is needed again below. Saved wallets stay in the app, so later rounds
    // run with more of them open.
    const double save_ms = median_ms(20, [&] {
        model::Effects effects;
        aw::Outcomes outcomes;
        outcomes.emplace_back(aw::outcome::SaveWallet{
            (root / "wallets" / ("w" + std::to_string(n++) + ".vmk")).string(), aw::clone(wallet)});
        const std::size_t before = app->wallets.size();
        app->process_add_wallet(std::move(outcomes), effects);
        // Only the store requests are carried out; other effects are dropped, which keeps the
        // account starts out of the time.
        for (auto& effect : effects) {
            if (auto* request = std::get_if<model::effect::Kv>(&effect)) {
                kv.send(request->id, std::move(request->request));
            }
        }
        // The round ends when the wallet list has grown past its size before the save, so the time
        // covers the store's work and the model's handling of its answers.
        while (app->wallets.size() == before) {
            auto answer = receiver.receive_blocking();
            if (!answer) break;
            (void)app->update(std::move(*answer));
        }
    });
    const std::string typed = typed_text(wallet);
    const double typed_ms =
        median_ms(200, [&] { (void)velmarin_wallet::watch_only::parse(typed); });
    const std::string file = big_export(wallet);
    const double file_ms = median_ms(10, [&] { (void)velmarin_wallet::watch_only::parse(file); });

    std::printf("Import, all seven accounts, testnet: %.2f ms (median)\n", import_ms);
    std::printf("save sequence SaveWallet to the opened wallet: %.2f ms (median)\n", save_ms);
    // This is the sum of two medians measured apart, not the median of whole import-and-save
    // rounds.
    std::printf("Import plus save and open: %.2f ms (target under 100 ms)\n", import_ms + save_ms);
    std::printf("watch_only::parse, typed seven-line text: %.3f ms (target under 5 ms)\n",
                typed_ms);
    std::printf("watch_only::parse, 1 MiB export file: %.2f ms\n", file_ms);
    // The store manager goes down before the directory that holds its wallet files is deleted.
    std::move(kv).shutdown();
    std::filesystem::remove_all(root);
    return 0;
}
