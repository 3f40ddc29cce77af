// SPDX-License-Identifier: MIT
// JSON text (RFC 8259) for the documents of --json and the lines of the
// history: a writer that escapes every string it is given, and a reader
// for the history's own lines.  No locale: numbers are integers written
// in decimal, strings are bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A writer of one document.  Keys are our own words; every value string is
// escaped: '"', '\' and bytes below 0x20 (and 0x7F) as escapes, a valid
// UTF-8 sequence as it is, and any other byte at or above 0x80 as the
// character of its value (\u00HH), so that text from a file or a drive can
// never end the string or make the document invalid.
struct JsonWriter {
    std::string text;
    std::vector<bool> first;  // per open object or array: no member yet
    std::string closers;      // their closing brackets, innermost last
};
void JsonOpen(JsonWriter* w, const char* key);       // an object; key null inside an array
void JsonOpenArray(JsonWriter* w, const char* key);
void JsonClose(JsonWriter* w);                       // the innermost object or array
void JsonString(JsonWriter* w, const char* key, const char* value);  // null: null
void JsonBytes(JsonWriter* w, const char* key, const char* bytes, size_t size);
void JsonNumber(JsonWriter* w, const char* key, long long value);
void JsonBool(JsonWriter* w, const char* key, bool value);
void JsonNull(JsonWriter* w, const char* key);
// A value that is already JSON text (a record of the history, read back
// and checked), placed as it stands.
void JsonRaw(JsonWriter* w, const char* key, const char* json, size_t size);
// The bytes as a JSON string, quotes included, appended to out.
void JsonEscape(const char* bytes, size_t size, std::string* out);

// A document read back: a tree of values in one vector, the root first.
enum class JsonType : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
struct JsonValue {
    JsonType type;
    bool truth;
    long long number;       // integers only; a fraction or exponent is refused
    std::string text;       // a string, decoded (\u00HH as one byte, others as UTF-8)
    std::string key;        // the member's name inside an object
    std::vector<size_t> items;  // members or elements, as indices
};
struct JsonDocument {
    std::vector<JsonValue> values;
};
// true: the text is one JSON value (nested at most 32 deep) and nothing
// but blanks around it; false otherwise.
bool JsonParse(const char* text, size_t size, JsonDocument* doc);
// The member of an object by its key, null when there is none (or the
// value is no object).
const JsonValue* JsonMember(const JsonDocument* doc, const JsonValue* object, const char* key);
