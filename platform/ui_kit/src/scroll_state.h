// The scroll position of a scrolling box or list, owned by whoever must keep it across renders
// (the root view), so a rebuilt page opens where the user left it.
#pragma once

#include <cstdint>

namespace ui_kit {

class ScrollState {
public:
    float x() const { return x_; }
    float y() const { return y_; }
    // Moves the bound box or list at its next render.
    void scroll_to(float x, float y) {
        x_ = x;
        y_ = y;
        ++moves_;
    }
    // How often the program moved it; the renderer applies a move it has not seen yet.
    std::uint64_t moves() const { return moves_; }
    // Called by the renderer when the user scrolled.
    void record(float x, float y) {
        x_ = x;
        y_ = y;
    }

private:
    float x_ = 0;
    float y_ = 0;
    std::uint64_t moves_ = 0;
};

}  // namespace ui_kit
