// The desktop program.
#include "velmarin/entry.h"

int main(int argc, char** argv) {
    return velmarin::main(argc, argv);
}
