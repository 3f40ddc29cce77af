// SPDX-License-Identifier: MIT
// The JSON writer and the reader of the history's lines.
#include "driver/json.h"

#include <cstring>

#include "driver/utf8.h"

namespace {

void AppendHexEscape(uint8_t c, std::string* out) {
    const char* const kDigits = "0123456789abcdef";
    char e[6] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 15]};
    out->append(e, 6);
}

// The separator and key before a value.
void Member(JsonWriter* w, const char* key) {
    if (!w->first.empty()) {
        if (!w->first.back()) w->text += ',';
        w->first.back() = false;
    }
    if (key != nullptr) {
        JsonEscape(key, std::strlen(key), &w->text);
        w->text += ':';
    }
}

}  // namespace

void JsonEscape(const char* bytes, size_t size, std::string* out) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    out->push_back('"');
    for (size_t i = 0; i < size;) {
        uint8_t c = p[i];
        if (c >= 0x80) {
            uint32_t code;
            size_t n = Utf8Sequence(p + i, p + size, &code);
            if (n != 0) {
                out->append(bytes + i, n);
                i += n;
            } else {
                AppendHexEscape(c, out);
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"': *out += "\\\""; break;
        case '\\': *out += "\\\\"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) AppendHexEscape(c, out);
            else out->push_back(static_cast<char>(c));
        }
        ++i;
    }
    out->push_back('"');
}

void JsonOpen(JsonWriter* w, const char* key) {
    Member(w, key);
    w->text += '{';
    w->first.push_back(true);
    w->closers.push_back('}');
}

void JsonOpenArray(JsonWriter* w, const char* key) {
    Member(w, key);
    w->text += '[';
    w->first.push_back(true);
    w->closers.push_back(']');
}

void JsonClose(JsonWriter* w) {
    if (w->closers.empty()) return;
    w->text += w->closers.back();
    w->closers.pop_back();
    w->first.pop_back();
}

void JsonString(JsonWriter* w, const char* key, const char* value) {
    if (value == nullptr) {
        JsonNull(w, key);
        return;
    }
    JsonBytes(w, key, value, std::strlen(value));
}

void JsonBytes(JsonWriter* w, const char* key, const char* bytes, size_t size) {
    Member(w, key);
    JsonEscape(bytes, size, &w->text);
}

void JsonNumber(JsonWriter* w, const char* key, long long value) {
    Member(w, key);
    // Digits by hand: no locale can change them.
    char digits[24];
    size_t n = 0;
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) w->text += '-';
    while (n > 0) w->text += digits[--n];
}

void JsonBool(JsonWriter* w, const char* key, bool value) {
    Member(w, key);
    w->text += value ? "true" : "false";
}

void JsonNull(JsonWriter* w, const char* key) {
    Member(w, key);
    w->text += "null";
}

void JsonRaw(JsonWriter* w, const char* key, const char* json, size_t size) {
    Member(w, key);
    w->text.append(json, size);
}

// ---- the reader -------------------------------------------------------------

namespace {

struct Reader {
    const char* p;
    const char* end;
    JsonDocument* doc;
};

void SkipBlanks(Reader* r) {
    while (r->p < r->end && (*r->p == ' ' || *r->p == '\t' || *r->p == '\n' || *r->p == '\r'))
        ++r->p;
}

bool Literal(Reader* r, const char* word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(r->end - r->p) < n || std::memcmp(r->p, word, n) != 0) return false;
    r->p += n;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | code >> 6));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | code >> 12));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | code >> 18));
        out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool Hex4(Reader* r, uint32_t* code) {
    if (r->end - r->p < 4) return false;
    *code = 0;
    for (int i = 0; i < 4; ++i) {
        int v = HexValue(r->p[i]);
        if (v < 0) return false;
        *code = *code << 4 | static_cast<uint32_t>(v);
    }
    r->p += 4;
    return true;
}

bool ReadString(Reader* r, std::string* out) {
    if (r->p >= r->end || *r->p != '"') return false;
    ++r->p;
    while (r->p < r->end) {
        uint8_t c = static_cast<uint8_t>(*r->p++);
        if (c == '"') return true;
        if (c < 0x20) return false;
        if (c >= 0x80) {
            // Only whole UTF-8 characters: a document of ours stays valid.
            uint32_t code;
            size_t n = Utf8Sequence(reinterpret_cast<const uint8_t*>(r->p - 1),
                                    reinterpret_cast<const uint8_t*>(r->end), &code);
            if (n == 0) return false;
            out->append(r->p - 1, n);
            r->p += n - 1;
            continue;
        }
        if (c != '\\') {
            out->push_back(static_cast<char>(c));
            continue;
        }
        if (r->p >= r->end) return false;
        char e = *r->p++;
        const char* kPlain = "\"\\/bfnrt";
        const char* kMeant = "\"\\/\b\f\n\r\t";
        const char* at = std::strchr(kPlain, e);
        if (e != '\0' && at != nullptr) {
            out->push_back(kMeant[at - kPlain]);
            continue;
        }
        uint32_t code;
        if (e != 'u' || !Hex4(r, &code)) return false;
        if (code < 0x100) {
            out->push_back(static_cast<char>(code));  // a byte, as the writer escapes it
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low;
            if (!Literal(r, "\\u") || !Hex4(r, &low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        AppendUtf8(code, out);
    }
    return false;
}

bool ReadValue(Reader* r, size_t at, int depth);

bool ReadItems(Reader* r, size_t at, int depth, bool object) {
    const char close = object ? '}' : ']';
    ++r->p;
    SkipBlanks(r);
    if (r->p < r->end && *r->p == close) {
        ++r->p;
        return true;
    }
    for (;;) {
        std::string key;
        if (object) {
            SkipBlanks(r);
            if (!ReadString(r, &key)) return false;
            SkipBlanks(r);
            if (r->p >= r->end || *r->p != ':') return false;
            ++r->p;
        }
        size_t item = r->doc->values.size();
        r->doc->values.push_back(JsonValue());
        r->doc->values[item].key = key;
        r->doc->values[at].items.push_back(item);
        if (!ReadValue(r, item, depth + 1)) return false;
        SkipBlanks(r);
        if (r->p >= r->end) return false;
        char c = *r->p++;
        if (c == close) return true;
        if (c != ',') return false;
    }
}

bool ReadValue(Reader* r, size_t at, int depth) {
    if (depth > 32) return false;
    SkipBlanks(r);
    if (r->p >= r->end) return false;
    JsonValue* v = &r->doc->values[at];
    char c = *r->p;
    if (c == '{' || c == '[') {
        v->type = c == '{' ? JsonType::kObject : JsonType::kArray;
        return ReadItems(r, at, depth, c == '{');
    }
    if (c == '"') {
        v->type = JsonType::kString;
        std::string text;
        if (!ReadString(r, &text)) return false;
        r->doc->values[at].text = text;
        return true;
    }
    if (Literal(r, "true") || Literal(r, "false")) {
        v->type = JsonType::kBool;
        v->truth = r->p[-1] == 'e' && r->p[-2] == 'u';
        return true;
    }
    if (Literal(r, "null")) {
        v->type = JsonType::kNull;
        return true;
    }
    bool negative = c == '-';
    if (negative) ++r->p;
    if (r->p >= r->end || *r->p < '0' || *r->p > '9') return false;
    if (*r->p == '0' && r->p + 1 < r->end && r->p[1] >= '0' && r->p[1] <= '9') return false;
    unsigned long long magnitude = 0;
    while (r->p < r->end && *r->p >= '0' && *r->p <= '9') {
        if (magnitude > 922337203685477580ull) return false;
        magnitude = magnitude * 10 + static_cast<unsigned>(*r->p++ - '0');
    }
    if (r->p < r->end && (*r->p == '.' || *r->p == 'e' || *r->p == 'E')) return false;
    if (magnitude > (negative ? 9223372036854775808ull : 9223372036854775807ull)) return false;
    v->type = JsonType::kNumber;
    // Two's complement: the negation of 2^63 is itself.
    v->number = static_cast<long long>(negative ? 0ull - magnitude : magnitude);
    return true;
}

}  // namespace

bool JsonParse(const char* text, size_t size, JsonDocument* doc) {
    doc->values.assign(1, JsonValue());
    Reader r = {text, text + size, doc};
    if (!ReadValue(&r, 0, 0)) return false;
    SkipBlanks(&r);
    return r.p == r.end;
}

const JsonValue* JsonMember(const JsonDocument* doc, const JsonValue* object, const char* key) {
    if (object == nullptr || object->type != JsonType::kObject) return nullptr;
    for (size_t i : object->items)
        if (doc->values[i].key == key) return &doc->values[i];
    return nullptr;
}
