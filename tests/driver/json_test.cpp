// SPDX-License-Identifier: MIT
// The JSON writer's escapes, byte for byte, and the reader of the
// history's lines: what it takes back and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "driver/json.h"

namespace {

// Tests the JSON code in both directions: bytes are escaped and parsed back, a document is built
// call by call and then looked up by member name, and lists of malformed and well-formed texts go
// to the parser. A parsed document keeps its root in values[0], where the lookups start.
struct Escape {
    std::string bytes;
    const char* json;
};

// The control character case gives its length, 5, because its first byte is NUL and a plain
// literal would end there.
TEST(Json, StringsAreEscaped) {
    const Escape kCases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ back", "\"say \\\"hi\\\" \\\\ back\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\x00\x01\x1b\x1f\x7f", 5), "\"\\u0000\\u0001\\u001b\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xff\xfe", "\"\\u00ff\\u00fe\""},                          // never UTF-8
        {"cut \xc3", "\"cut \\u00c3\""},                             // a character cut short
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},                           // an overlong '/'
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},                // a surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},     // past U+10FFFF
        {"</script>", "\"</script>\""},
    };
    for (const Escape& c : kCases) {
        std::string out;
        JsonEscape(c.bytes.data(), c.bytes.size(), &out);
        EXPECT_EQ(out, c.json);
        // Read back, the bytes are the bytes written.
        JsonDocument doc;
        ASSERT_TRUE(JsonParse(out.data(), out.size(), &doc)) << out;
        EXPECT_EQ(doc.values[0].text, c.bytes) << out;
    }
}

TEST(Json, ADocumentOfMembersAndArrays) {
    JsonWriter w;
    JsonOpen(&w, nullptr);
    // The lowest 64-bit value is written as a subtraction because 9223372036854775808 without its
    // sign does not fit in long long.
    JsonNumber(&w, "n", -9223372036854775807LL - 1);
    JsonString(&w, "none", nullptr);
    JsonOpenArray(&w, "list");
    // Inside an array the name is null and only the value is written; the commas come from the
    // writer.
    JsonBool(&w, nullptr, true);
    JsonOpen(&w, nullptr);
    JsonClose(&w);
    JsonNumber(&w, nullptr, 0);
    JsonClose(&w);
    JsonBytes(&w, "k\"ey", "v", 1);
    JsonClose(&w);
    EXPECT_EQ(w.text, "{\"n\":-9223372036854775808,\"none\":null,\"list\":[true,{},0],\"k\\\"ey\":\"v\"}");
    JsonDocument doc;
    ASSERT_TRUE(JsonParse(w.text.data(), w.text.size(), &doc));
    const JsonValue* list = JsonMember(&doc, &doc.values[0], "list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items.size(), 3u);
    EXPECT_EQ(JsonMember(&doc, &doc.values[0], "n")->number, -9223372036854775807LL - 1);
    // Members are found by their unescaped name, so the key goes in and is asked for as k"ey
    // though the text holds a backslash.
    EXPECT_EQ(JsonMember(&doc, &doc.values[0], "k\"ey")->text, "v");
}

TEST(Json, TheReaderRefusesWhatIsNotOneValue) {
    const std::string kBad[] = {
        "",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\" 1}",
        "\"raw \x01 byte\"",
        "\"raw \xff byte\"",
        "\"\\ud800\"",
        "\"\\x41\"",
        "1.5",
        "1e3",
        "01",
        "99999999999999999999",
        "{} {}",
        "tru",
        std::string(40, '[') + std::string(40, ']'),
    };
    // The 40 brackets are balanced, so only their depth can get them refused; 32 levels must still
    // pass below.
    for (const std::string& text : kBad) {
        JsonDocument doc;
        EXPECT_FALSE(JsonParse(text.data(), text.size(), &doc)) << text;
    }
    const std::string kGood[] = {" {\"a\" : [ 1 , \"\\ud83d\\ude00\" , null , false ] } ", "-0",
                                 std::string(32, '[') + std::string(32, ']')};
    for (const std::string& text : kGood) {
        JsonDocument doc;
        EXPECT_TRUE(JsonParse(text.data(), text.size(), &doc)) << text;
    }
}

}  // namespace
