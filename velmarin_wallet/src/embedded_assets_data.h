// The generated built-in asset data (see embedded_gen/): the texts of the built-in snapshots and
// the icons they name. Only embedded_assets.cpp reads it.
#pragma once

#include <cstddef>

namespace velmarin_wallet::embedded_assets::data {

struct Icon {
    const char* hash;  // 64 lower-case hex digits
    const char* bytes;
    std::size_t size;
};

extern const char kMainnetSnapshot[];
extern const std::size_t kMainnetSnapshotSize;
extern const char kTestnetSnapshot[];
extern const std::size_t kTestnetSnapshotSize;
extern const Icon kIcons[];
extern const std::size_t kIconCount;

}  // namespace velmarin_wallet::embedded_assets::data
