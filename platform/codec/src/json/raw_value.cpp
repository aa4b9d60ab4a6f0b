#include "platform/codec/json/raw_value.h"

namespace codec::json {

std::string compact_json(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool in_string = false;
    for (std::size_t k = 0; k < json.size(); ++k) {
        char c = json[k];
        if (in_string) {
            out.push_back(c);
            if (c == '\\' && k + 1 < json.size()) {
                out.push_back(json[++k]);
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out.push_back(c);
            in_string = c == '"';
        }
    }
    return out;
}

}  // namespace codec::json
