/*
 * Joins a fault's parts into one message, leaving out an empty key.
 */
#include "velmarin_desktop/catalogue_gen/src/source.h"

namespace catalogue_gen {

std::string Diagnostic::what() const {
    if (key.empty()) return path + ": " + reason;
    return path + ": " + key + ": " + reason;
}

}  // namespace catalogue_gen
