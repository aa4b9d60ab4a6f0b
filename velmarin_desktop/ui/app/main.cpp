// The desktop program.
#include "velmarin_desktop/ui/src/entry.h"

int main(int argc, char** argv) {
    return velmarin::main(argc, argv);
}
