// The shared record reader on any text. On success, writing the record and reading it again
// gives the same record; a record that keeps the rules is written in its fixed form; and a
// record made from the texts read obeys the rules' verdict.
#include <string>

#include "fuzz_check.hpp"
#include "shared-signin/shared_record.hpp"

namespace {

using shared_signin::SharedRecord;

bool same(const SharedRecord& a, const SharedRecord& b) {
    return a.v == b.v && a.user_id == b.user_id && a.refresh_token == b.refresh_token && a.updated_at == b.updated_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto record = shared_signin::parse_shared_record(text);
    if (!record) return 0;
    const std::string json = shared_signin::record_to_json(*record);
    const auto again = shared_signin::parse_shared_record(json);
    if (!again) fuzz::broken("a written record reads again", text, json);
    fuzz::expect(same(*record, *again), "a written record reads as itself", text, json);
    fuzz::expect(shared_signin::record_to_json(*again) == json, "a record is written one way", json);

    const bool valid = shared_signin::satisfies_record_rules(*record);
    if (valid) {
        const std::string fixed = "{\"v\":1,\"user_id\":\"" + record->user_id + "\",\"refresh_token\":\"" +
                                  record->refresh_token + "\",\"updated_at\":" + std::to_string(record->updated_at) +
                                  "}";
        fuzz::expect(json == fixed, "a valid record is written compactly in field order", json, fixed);
    }
    const auto made = shared_signin::new_shared_record(record->user_id, record->refresh_token);
    fuzz::expect(made.has_value() == (shared_signin::is_valid_user_id(record->user_id) &&
                                      shared_signin::is_valid_refresh_token(record->refresh_token)),
                 "a record is made exactly when its texts keep the rules", record->user_id, record->refresh_token);
    return 0;
}
