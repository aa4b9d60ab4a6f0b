// The add-wallet wizard's pages drawn offscreen from the real wizard model on the real executor
// and key-value manager in a temporary home: every click goes to the model, the dialogs' paths
// are the test's, and what the pages show is the model's answer. A new phrase saved without a
// PIN, a test phrase typed word by word, and a watch-only file each end in an open wallet.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/ui/address_kind.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_wallet/src/account.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace wf = velmarin_wallet::wallet_file;
namespace account = velmarin_wallet::account;
using test_support::Screen;
using test_support::Sent;
using velmarin_desktop::model::testing::ExecutorModel;
using velmarin_wallet::network::Network;

// A phrase of the BIP-39 test vectors (entropy 7f7f…7f).
constexpr const char* kVector =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

template <class P>
const P* top_of(const ui::Pages& stack) {
    return stack.empty() ? nullptr : std::get_if<P>(&stack.back());
}

struct WizardEndToEnd : ::testing::Test, ExecutorModel {
    std::unique_ptr<Screen> screen;
    Sent sent;

    WizardEndToEnd() {
        start();
        screen = std::make_unique<Screen>();
        harness->ui(ui::msg::Main{ui::main_msg::AddWallet{}});
        show();
    }
    velmarin_desktop::model::Model& m() { return harness->model(); }
    void show() { screen->show(m().view()); }
    // Clicks the element, hands what the window sent to the model, pumps the model's work
    // until `settled` holds of its stack, and shows that stack.
    void click(
        const char* id, const std::function<bool(const ui::Pages&)>& settled =
                            [](const ui::Pages&) { return true; }) {
        QWidget* w = screen->find(id);
        ASSERT_NE(w, nullptr) << id;
        screen->click_on(w);
        for (ui::UiMsg& message : std::exchange(sent.messages, {})) {
            harness->ui(std::move(message));
        }
        pump_until([&] { return settled(m().view()); });
        show();
    }
    // Answers the save dialog with `name` in the wallets directory and waits for the wallet.
    std::string save_as(const std::string& name) {
        const std::string path = (harness->dirs().wallets_dir / name).string();
        harness->ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Success{path}});
        pump_until([&] { return !m().wallets.empty() || !m().errors.empty(); });
        show();
        return path;
    }
    // Save on the phrase page, then Skip on the PIN page: the wizard asks for a save path.
    void save_without_pin() {
        click("review-save");
        ASSERT_NE(top_of<page::NewWalletPin>(m().view()), nullptr)
            << ::testing::PrintToString(m().errors);
        ASSERT_NE(screen->find("new-wallet-pin-skip"), nullptr);
        click("new-wallet-pin-skip");
    }
    void expect_wallet_shown() {
        EXPECT_FALSE(m().add_wallet.has_value());
        EXPECT_EQ(screen->find("modal-card-560"), nullptr) << "the wizard's popups are gone";
        EXPECT_FALSE(screen->view.review_form);
        EXPECT_FALSE(screen->view.descriptors_input);
    }
};

TEST_F(WizardEndToEnd, ANewPhraseIsShownSavedWithoutAPinAndOpened) {
    click("add-wallet-create");
    const ui::Pages stack = m().view();
    const auto* review = top_of<page::ReviewMnemonic>(stack);
    ASSERT_NE(review, nullptr);
    const std::string phrase = review->mnemonic.expose();
    auto* field = screen->find_as<QPlainTextEdit>("review-phrase");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText().toStdString(), phrase);
    EXPECT_EQ(screen->find("review-word-count-hint")->property("text").toString(), "12 words");

    save_without_pin();
    save_as("created.vmk");
    ASSERT_EQ(m().wallets.size(), 1u) << ::testing::PrintToString(m().errors);
    const auto* wallet = m().active_wallet();
    ASSERT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(wallet->signer));
    EXPECT_EQ(std::get<bitcoin::Mnemonic>(wallet->signer).phrase().expose(), phrase);
    EXPECT_EQ(wallet->network, Network::Mainnet);
    EXPECT_EQ(wallet->accounts.size(), 2u);
    expect_wallet_shown();
}

TEST_F(WizardEndToEnd, ATestPhraseTypedWordByWordGivesTheDescriptorsOfTheSoftwareSigner) {
    click("add-wallet-import");
    ASSERT_NE(top_of<page::ReviewMnemonic>(m().view()), nullptr);
    const std::vector<std::string> words = ui::phrase_words(kVector);
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto* input = screen->find_as<QLineEdit>("review-word-entry");
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->text(), "") << i;
        testing_ui::type(input, QString::fromStdString(words[i]));
        testing_ui::press(input, Qt::Key_Return);
        testing_ui::settle();
    }
    EXPECT_EQ(screen->view.review_form->import_mnemonic(), kVector);
    EXPECT_TRUE(sent.messages.empty());

    save_without_pin();
    save_as("typed.vmk");
    ASSERT_EQ(m().wallets.size(), 1u) << ::testing::PrintToString(m().errors);
    const auto* wallet = m().active_wallet();
    const auto signer = account::sw_signer(Network::Mainnet, *bitcoin::Mnemonic::parse(kVector));
    ASSERT_TRUE(signer);
    const auto built =
        account::build_descriptors(*signer, Network::Mainnet, {.p2wpkh = true, .p2sh_wpkh = true});
    ASSERT_TRUE(built);
    ASSERT_EQ(wallet->accounts.size(), built->size());
    for (const auto& [kind, descriptor] : *built) {
        EXPECT_EQ(wallet->accounts.at(kind).descriptor.to_string(), descriptor.to_string());
    }
    expect_wallet_shown();
}

TEST_F(WizardEndToEnd, AWatchOnlyFileOpenedThroughThePageGivesAWatchOnlyWallet) {
    click("add-wallet-watch-only");
    ASSERT_NE(screen->find_as<QPlainTextEdit>("watch-only-descriptors"), nullptr);
    click("watch-only-open-file");
    ASSERT_NE(top_of<page::WatchOnly>(m().view()), nullptr);
    EXPECT_TRUE(top_of<page::WatchOnly>(m().view())->busy);
    EXPECT_FALSE(screen->find("watch-only-open-file")->isEnabled());

    const std::string file = std::string(VELMARIN_SOURCE_DIR) +
                             "/velmarin_desktop/tests/fixtures/watch_only/typed_elip151.txt";
    harness->ui(ui::msg::OpenFile{ui::FileKind::Descriptors, ui::open_file_result::Success{file}});
    pump_until([&] {
        const auto view = m().view();  // the page points into it
        const auto* w = top_of<page::WatchOnly>(view);
        return w && !w->busy;
    });
    show();
    EXPECT_NE(screen->find("watch-only-file"), nullptr);
    EXPECT_EQ(screen->find("watch-only-descriptors"), nullptr);
    EXPECT_NE(screen->find("watch-only-account-1"), nullptr);
    click("watch-only-save");
    save_as("watch.vmk");
    ASSERT_EQ(m().wallets.size(), 1u) << ::testing::PrintToString(m().errors);
    const auto* wallet = m().active_wallet();
    EXPECT_TRUE(std::holds_alternative<wf::WatchOnly>(wallet->signer));
    EXPECT_EQ(wallet->network, Network::Testnet);
    EXPECT_EQ(wallet->accounts.size(), 1u);
    EXPECT_EQ(wallet->btc_accounts.size(), 1u);
    expect_wallet_shown();
}

}  // namespace
}  // namespace velmarin::pages
