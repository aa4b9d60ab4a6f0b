// Writes the swap PSET fixture. Run once; the output is committed:
//     build/bin/swap_pset_gen testing/support/swap_pset/swap_pset.txt
#include <cstdio>
#include <fstream>
#include <string>

#include "testing/support/swap_pset/src/swap_pset.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: swap_pset_gen <output file>\n");
        return 2;
    }
    {
        std::ofstream out(argv[1]);
        out << testing_swap_pset::write(testing_swap_pset::make(1));
        if (!out) {
            std::fprintf(stderr, "swap_pset_gen: can't write %s\n", argv[1]);
            return 1;
        }
    }
    // Read back, as every test will.
    if (auto again = testing_swap_pset::read(argv[1]); !again) {
        std::fprintf(stderr, "swap_pset_gen: the fixture does not read: %s\n",
                     again.error().c_str());
        return 1;
    }
    return 0;
}
