// The AMP0 service's signature on a spend of the AMP0 account. Right after a transaction is
// broadcast the service may not know it yet, and then refuses to co-sign a spend of its outputs:
// such a refusal is asked again a little later, anything else ends the co-signing.
#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::amp0_cosign";
namespace cosign = velmarin_wallet::amp0::cosign;
namespace http = velmarin_wallet::http;

constexpr std::chrono::seconds kTimeout{60};
constexpr std::chrono::seconds kRetryDelay{3};

}  // namespace

void Model::amp0_cosign_request(cosign::Request request, std::uint32_t attempts,
                                LiquidTxCallback then, Effects& effects) {
    http::HttpRequest post;
    post.url = request.url;
    post.json = request.body;
    post.timeout = kTimeout;
    post.method = http::HttpMethod::Post;
    send_http_request(
        std::move(post),
        [request = std::move(request), attempts, then = std::move(then)](
            Model& m, Effects& e, JsonResult answer) mutable {
            // A call that got no answer, a time-out among them, says nothing about the spent
            // coins: it is not asked again.
            std::string error;
            bool not_seen = false;
            if (!answer) {
                error = std::move(answer.error());
            } else {
                auto signed_tx = request.response(std::move(*answer));
                if (signed_tx) {
                    then(m, e, std::move(*signed_tx));
                    return;
                }
                not_seen = cosign::parent_not_seen(signed_tx.error());
                error = signed_tx.error().what();
            }
            if (not_seen && attempts > 0) {
                VM_LOG_TO(kTarget, base::log::Level::Debug,
                          "the AMP0 backend has not seen the spent coins yet: {}", error);
                m.send_timer(
                    kRetryDelay,
                    [request = std::move(request), attempts, then = std::move(then)](
                        Model& m2, Effects& e2) mutable {
                        m2.amp0_cosign_request(std::move(request), attempts - 1, std::move(then),
                                               e2);
                    },
                    e);
                return;
            }
            then(m, e, std::unexpected(texts::amp0::error::cosign_failed({.err = error})));
        },
        effects);
}

}  // namespace velmarin_desktop::model
