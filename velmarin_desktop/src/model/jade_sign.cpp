#include "velmarin_desktop/model/jade_sign.h"

#include "platform/base/log.h"
#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model_texts.h"

namespace velmarin_desktop::model {

namespace jade_sign {

ui::UiPage view(const Work&, const Model&) { return ui::page::JadeSign{}; }

}  // namespace jade_sign

void Model::jade_sign_update(JadeInput, Effects&) {}
void Model::jade_sign_ui(Effects&) {}
void Model::jade_sign_rescan_later(std::optional<std::string>, Effects&) {}
void Model::jade_sign_try_next(Effects&) {}
void Model::jade_verify_address(WalletId, std::string,
                                Continuation<std::expected<void, std::string>>, Effects&) {}

// Stand-in until the send flow is built: the job waits, with no device, until it is closed.
void Model::jade_sign_open(WalletId wallet, jade_sign::Signing signing,
                           Continuation<jade_sign::Result> then, Effects& effects) {
    if (jade_sign) {
        then(*this, effects, std::unexpected(texts::jade::error::busy()));
        return;
    }
    jade_sign::Work work;
    work.wallet = wallet;
    work.signing = std::make_shared<jade_sign::Signing>(std::move(signing));
    work.then = std::make_shared<Continuation<jade_sign::Result>>(std::move(then));
    jade_sign = std::move(work);
}

void Model::jade_sign_close(jade_sign::Result result, Effects& effects) {
    if (!jade_sign) return;
    auto then = std::move(jade_sign->then);
    jade_sign.reset();
    if (!result) {
        VM_LOG_TO("velmarin_desktop::model", base::log::Level::Warn, "signing with Jade failed: {}",
                  result.error());
    }
    if (then && *then) (*then)(*this, effects, std::move(result));
}

}  // namespace velmarin_desktop::model
