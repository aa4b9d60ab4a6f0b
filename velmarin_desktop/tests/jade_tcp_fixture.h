// The fake Jade over TCP, as the emulator is listed, with the fake PIN server on loopback: it
// holds the seed of a recovery phrase, unlocks through the PIN server and signs with that seed.
// Attached to a model on the real executor, the model's scans find it and its device commands
// reach it through the real transport.
#pragma once

#include <string>
#include <string_view>

#include "platform/bitcoin/src/mnemonic.h"
#include "testing/fakes/fake_jade/src/fake_jade.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/jade_session_fixture.h"

namespace velmarin_desktop::model::testing {

class JadeOnTcp {
public:
    explicit JadeOnTcp(std::string_view phrase)
        : seed_(bitcoin::Mnemonic::parse(phrase)->to_seed().expose()) {
        jade.use_pin_server(
            {pin_server.base_url(), "http://pinserverxyz.onion/pin", pin_server.public_key()});
        jade.type_pin("1234");
        jade.use_seed(seed_);
        jade.use_signer(master());
        jade.on("get_version_info", {.result = Version{}.value()});
    }

    bitcoin::Xpriv master() const {
        return bitcoin::Xpriv::from_seed(seed_, bitcoin::NetworkKind::Test).value();
    }
    // The wallet record of a wallet on this device.
    velmarin_wallet::wallet_file::JadeValue record() const {
        return {std::string(kDeviceId), master().to_xpub()};
    }

    // Points VELMARIN_JADE_TCP at the fake and gives the model's executor the device transport.
    void attach(ExecutorModel& model) {
        model.env.set("VELMARIN_JADE_TCP", "127.0.0.1:" + std::to_string(jade.port()));
        testing_model_harness::use_device_transport(model.context, model.rt, model.queue.first);
    }

    fake_pin_server::Server pin_server{fake_pin_server::Options{.base_path = "/pin"}};
    fake_jade::FakeJade jade;

private:
    base::Bytes seed_;
};

}  // namespace velmarin_desktop::model::testing
