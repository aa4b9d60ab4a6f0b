// The real Liquid transactions that published vectors hold, for the tests of several modules.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace published {

// Every transaction written out in a <pre> block of an ELIP's test-vector page.
inline std::vector<base::Bytes> elip_page_transactions(const std::string& relative_path) {
    std::ifstream in(std::string(VELMARIN_VECTORS_DIR) + "/" + relative_path);
    EXPECT_TRUE(in) << relative_path;
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<base::Bytes> out;
    const std::string open = "<pre>02000000";
    for (auto at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const auto end = page.find("</pre>", at);
        out.push_back(vector_loader::hex(nlohmann::json(page.substr(at + 5, end - at - 5))));
    }
    return out;
}

}  // namespace published
