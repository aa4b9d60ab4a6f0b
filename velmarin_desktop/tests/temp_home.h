// Test support: the user's directories under a temporary home, with none of the outside settings
// that a start of the back end reads.
#pragma once

#include <filesystem>

#include "velmarin_desktop/tests/test_env.h"

namespace velmarin_desktop::test_support {

struct TempHome {
    TempDir dir;
    ScopedEnv env;
    TempHome() {
        env.set("HOME", dir.path().string())
            .set("XDG_DATA_HOME", (dir.path() / "data").string())
            .set("XDG_CACHE_HOME", (dir.path() / "cache").string())
            .set("XDG_CONFIG_HOME", (dir.path() / "config").string())
            .set("LANG", "C")
            .unset("LANGUAGE")
            .unset("LC_ALL")
            .unset("LC_MESSAGES")
            .unset("SOCKS_SERVER")
            .unset("VELMARIN_JADE_TCP");
    }
    std::filesystem::path data() const { return dir.path() / "data" / "velmarin"; }
};

}  // namespace velmarin_desktop::test_support
