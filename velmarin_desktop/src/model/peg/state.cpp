#include "velmarin_desktop/model/peg/state.h"

namespace velmarin_desktop::model::peg {

void walk(Outcome outcome, const std::function<void(Outcome)>& apply) {
    if (auto* many = std::get_if<Outcome::Many>(&outcome.kind)) {
        for (Outcome& inner : many->list) walk(std::move(inner), apply);
        return;
    }
    apply(std::move(outcome));
}

}  // namespace velmarin_desktop::model::peg
