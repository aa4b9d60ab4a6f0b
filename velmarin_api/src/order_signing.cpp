/*
 * Writes a maker's proposal member by member, because its single input, output and scalar each go
 * into an array under a plural key.
 */
#include "velmarin_api/src/order_signing.h"

namespace velmarin_api {

void write_json(codec::json::Writer& w, const LiquidexProposal& proposal) {
    using codec::json::write_value;
    // Every begin needs its end, and each key its value straight after.
    w.begin_object();
    w.key("inputs");
    w.begin_array();
    write_value(w, proposal.input);
    w.end_array();
    w.key("outputs");
    w.begin_array();
    write_value(w, proposal.output);
    w.end_array();
    w.key("scalars");
    w.begin_array();
    write_value(w, proposal.scalar);
    w.end_array();
    w.key("transaction");
    write_value(w, proposal.transaction);
    w.key("version");
    write_value(w, proposal.version);
    w.end_object();
}

}  // namespace velmarin_api
