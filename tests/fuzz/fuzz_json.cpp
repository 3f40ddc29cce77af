// SPDX-License-Identifier: MIT
// The JSON writer and the history's reader on any bytes: the input written
// as a string always reads back as the same bytes, and the reader takes
// the input itself without reading outside it (a nesting too deep, a
// string cut short, a number too long are refusals).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/json.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::string escaped;
    JsonEscape(text, size, &escaped);
    JsonDocument doc;
    if (!JsonParse(escaped.data(), escaped.size(), &doc) || doc.values[0].type != JsonType::kString ||
        doc.values[0].text != std::string(text, size))
        std::abort();
    JsonDocument any;
    if (JsonParse(text, size, &any)) {
        // Every value a member or element refers to is in the document.
        for (const JsonValue& v : any.values)
            for (size_t i : v.items)
                if (i >= any.values.size()) std::abort();
    }
    return 0;
}
