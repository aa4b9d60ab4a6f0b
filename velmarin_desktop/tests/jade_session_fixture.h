// The model's Jade signing session under a test's control: a Jade wallet put into the model,
// the port scan answered with names the test chooses, and a device played at the wire. The
// device player works on any harness; JadeSessionTest gives it one of its own. Every
// request the model writes is read back from its device commands, and the test answers it with
// the bytes a device would send, so the replies pass the real Jade manager and link. The
// signing requests can be answered by the fake device's signer in process.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"
#include "testing/fakes/fake_jade/src/cbor_fields.h"
#include "testing/fakes/fake_jade/src/signer.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model::testing {

namespace cbor = codec::cbor;
using JadeStep = ui::page::JadeSignStep;
using velmarin_wallet::device::DeviceId;
using velmarin_wallet::network::Network;

inline constexpr std::string_view kDeviceId = "0011AABBCCDD";
inline constexpr std::string_view kPort = "/dev/ttyACM0";

// The device's self-description as "get_version_info" gives it.
struct Version {
    std::string firmware = "1.0.36";
    std::string state = "READY";
    std::string networks = "ALL";
    std::optional<std::string> id = std::string(kDeviceId);

    cbor::Value value() const {
        cbor::Map out;
        out.emplace_back(cbor::text("JADE_VERSION"), cbor::text(firmware));
        out.emplace_back(cbor::text("JADE_STATE"), cbor::text(state));
        out.emplace_back(cbor::text("JADE_NETWORKS"), cbor::text(networks));
        out.emplace_back(cbor::text("JADE_HAS_PIN"), true);
        if (id) out.emplace_back(cbor::text("EFUSEMAC"), cbor::text(*id));
        return out;
    }
};

// One request as the model wrote it.
struct Asked {
    std::string id;
    std::string method;
    std::optional<cbor::Value> params;
};

// What the works' replies received, as texts: "ok", "signed" or the error text.
using Replies = std::vector<std::string>;

class JadeDevice {
public:
    explicit JadeDevice(Harness& harness) : h(harness) {}

    // The root key of the fake device's seed: what the wallet stores and the device gives.
    static bitcoin::Xpub root_key() { return fake_jade::test_master().to_xpub(); }

    // A Jade wallet of the fake's seed, open under `id`, with a single-key Liquid account.
    WalletId add_wallet(std::uint64_t id, Network network = Network::Testnet,
                        std::string device_id = std::string(kDeviceId)) {
        auto wallet = wallet_at("/wallets/jade-" + std::to_string(id) + ".vmk");
        wallet.id = DbId{id};
        wallet.network = network;
        wallet.signer = velmarin_wallet::wallet_file::JadeValue{std::move(device_id), root_key()};
        model().wallets.emplace(DbId{id}, std::move(wallet));
        return DbId{id};
    }

    Model& model() { return h.model(); }
    jade_sign::Session& session() { return *model().jade_sign; }
    JadeStep step() { return session().step; }

    // Works whose replies note what they got.
    jade_sign::Work unlock() {
        return {jade_sign::Work::Unlock{[this](Model&, Effects&, jade_sign::Done r) {
            replies.push_back(r ? "ok" : r.error());
        }}};
    }
    jade_sign::Work sign_pset(elements::Pset pset, jade_sign::Secrets inputs = {},
                              jade_sign::Secrets outputs = {}) {
        return {
            jade_sign::Work::SignPset{.pset = std::move(pset),
                                      .input_secrets = std::move(inputs),
                                      .output_secrets = std::move(outputs),
                                      .asset_info = {},
                                      .job = std::nullopt,
                                      .swap = false,
                                      .reply = [this](Model&, Effects&, jade_sign::PsetResult r) {
                                          if (r) signed_pset = *r;
                                          replies.push_back(r ? "signed" : r.error());
                                      }}};
    }
    jade_sign::Work sign_psbt(bitcoin::Psbt psbt) {
        return {
            jade_sign::Work::SignPsbt{.psbt = std::move(psbt),
                                      .job = std::nullopt,
                                      .reply = [this](Model&, Effects&, jade_sign::PsbtResult r) {
                                          if (r) signed_psbt = *r;
                                          replies.push_back(r ? "signed" : r.error());
                                      }}};
    }

    Effects& open(WalletId wallet, jade_sign::Work work) {
        return h.run([&](Model& m, Effects& e) { m.jade_sign_open(wallet, std::move(work), e); });
    }

    // Answers the scan; the device opened, if any, becomes the one the test plays.
    Effects& scan(std::vector<std::string> names) {
        auto& effects = h.send(runtime::msg::JadeDevices{std::move(names)});
        take_opened(effects);
        return effects;
    }
    // The device reports its port open.
    void port_opened() { device_event(velmarin_wallet::device::Opened{}); }
    void unplug() { device_event(velmarin_wallet::device::Closed{}); }
    // An event of the device the test plays; what the model writes then is read at once (a
    // device it opens instead becomes the one played).
    void device_event(velmarin_wallet::device::Event event) {
        h.send(runtime::msg::Device{*device, std::move(event)});
        written();
    }

    // The requests the model wrote to the device since the last call, oldest first.
    std::vector<Asked> written() {
        std::vector<Asked> out;
        const auto& all = h.all_effects();
        for (; seen < all.size(); ++seen) {
            const auto* command = std::get_if<effect::Device>(all[seen]);
            if (command == nullptr) continue;
            if (const auto* open = std::get_if<velmarin_wallet::device::Open>(&command->command)) {
                // What the last device was asked and did not answer goes with it.
                device = command->id;
                device_name = open->name;
                out.clear();
                queue.clear();
                continue;
            }
            const auto* write = std::get_if<velmarin_wallet::device::Write>(&command->command);
            if (write == nullptr || command->id != device) continue;
            auto value = cbor::decode(write->bytes);
            EXPECT_TRUE(value) << "the model wrote bytes that are no CBOR value";
            if (!value) continue;
            Asked asked{fake_jade::text_of(fake_jade::find(*value, "id")),
                        fake_jade::text_of(fake_jade::find(*value, "method")), std::nullopt};
            if (const auto* params = fake_jade::find(*value, "params")) asked.params = *params;
            out.push_back(std::move(asked));
        }
        for (auto& a : out) queue.push_back(a);
        return out;
    }
    // The next request the model wrote, which the device answers now; its method must be
    // `method`. The method is copied first: a caller may name it from the very request that
    // is taken off the queue here.
    Asked expect(std::string_view expected_method) {
        const std::string method(expected_method);
        written();
        if (queue.empty()) {
            ADD_FAILURE() << "the model wrote no request, " << method << " expected";
            return {};
        }
        Asked next = queue.front();
        queue.pop_front();
        EXPECT_EQ(next.method, method);
        current = next;
        return next;
    }
    // Whether the model wrote nothing more.
    bool quiet() {
        written();
        return queue.empty();
    }

    void reply(cbor::Value result) {
        cbor::Map frame;
        frame.emplace_back(cbor::text("id"), cbor::text(current.id));
        frame.emplace_back(cbor::text("result"), std::move(result));
        send_bytes(cbor::encode(cbor::Value(std::move(frame))));
    }
    void refuse(std::int64_t code, std::string message) {
        cbor::Map error;
        error.emplace_back(cbor::text("code"),
                           code < 0
                               ? cbor::Value(cbor::Negative{static_cast<std::uint64_t>(-1 - code)})
                               : cbor::Value(cbor::Unsigned{static_cast<std::uint64_t>(code)}));
        error.emplace_back(cbor::text("message"), cbor::text(std::move(message)));
        cbor::Map frame;
        frame.emplace_back(cbor::text("id"), cbor::text(current.id));
        frame.emplace_back(cbor::text("error"), std::move(error));
        send_bytes(cbor::encode(cbor::Value(std::move(frame))));
    }
    void send_bytes(base::Bytes bytes) {
        device_event(velmarin_wallet::device::Data{std::move(bytes)});
    }

    // The usual exchange after the scan: the port opens, the version passes, the PIN is entered
    // on the device and the root key matches.
    void connect(const Version& version = {},
                 std::vector<std::string> names = {std::string(kPort)}) {
        scan(std::move(names));
        port_opened();
        expect("get_version_info");
        reply(version.value());
        expect("auth_user");
        reply(true);
        expect("get_xpub");
        reply(cbor::text(root_key().to_string()));
    }

    // Answers the signing requests with the fake device's signer until the model asks for
    // something else or stops.
    void sign_on_device(fake_jade::Signer& signer) {
        for (int guard = 0; guard < 100; ++guard) {
            written();
            if (queue.empty()) return;
            const Asked& next = queue.front();
            const cbor::Value params = next.params.value_or(cbor::Value{});
            std::expected<cbor::Value, std::string> result;
            if (next.method == "sign_liquid_tx") {
                result = signer.sign_liquid_tx(params);
            } else if (next.method == "tx_input") {
                result = signer.tx_input(params);
            } else if (next.method == "get_signature") {
                result = signer.get_signature(params);
            } else if (next.method == "sign_psbt") {
                result = signer.sign_psbt(params);
            } else {
                return;
            }
            expect(next.method);
            if (result) {
                reply(std::move(*result));
            } else {
                refuse(-32000, result.error());
            }
        }
        ADD_FAILURE() << "the signing does not end";
    }

    // The timers started and not fired yet that have `seconds` as their duration.
    std::vector<TimerId> timers_of(std::chrono::seconds seconds) {
        std::vector<TimerId> out;
        for (const auto& timer : h.live_timers()) {
            if (timer.duration == seconds) out.push_back(timer.id);
        }
        return out;
    }

    std::size_t scans() {
        std::size_t n = 0;
        for (const auto* e : h.all_effects()) n += std::holds_alternative<effect::ScanJade>(*e);
        return n;
    }

    Harness& h;
    Replies replies;
    std::optional<elements::Pset> signed_pset;
    std::optional<bitcoin::Psbt> signed_psbt;
    std::optional<DeviceId> device;
    std::string device_name;

private:
    void take_opened(const Effects&) { written(); }

    std::size_t seen = 0;
    std::deque<Asked> queue;
    Asked current;
};

struct OwnHarness {
    Harness own{accepted()};
};

class JadeSessionTest : public ::testing::Test, private OwnHarness, public JadeDevice {
public:
    JadeSessionTest() : JadeDevice(own) {
        h.set_time(std::chrono::seconds(10),
                   std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    }
};

}  // namespace velmarin_desktop::model::testing
