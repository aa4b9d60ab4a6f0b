// The fixture of the page tree tests: English texts, the messages the pages send, and a root view
// whose redraw requests are counted.
#pragma once

#include <gtest/gtest.h>

#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::test_support {

struct PageTree : ::testing::Test {
    velmarin_desktop::ScopedLanguage english{"en"};
    Sent sent;
    int redraws = 0;
    app_view::AppView view{[this] {
        app_view::Services s;
        s.redraw = [this] { ++redraws; };
        return s;
    }()};
};

}  // namespace velmarin::test_support
