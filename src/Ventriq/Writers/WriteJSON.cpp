// WriteJSON.cpp - the result's JSON form, pretty-printed: sorted keys, two-space indents, " : " after each
// key and escaped slashes.
#include "Ventriq/Writers/WriteJSON.h"

using CorvaneCore::Json;

namespace Ventriq {

namespace {

    // Strict handling makes dump() throw on text that is not valid UTF-8. Strings get a backslash
    // before each slash, so "a/b" is written as "a\/b"; numbers, booleans and null are returned as
    // dumped.
    std::string scalarText(const Json& value)
    {
        std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
        if (!value.is_string())
            return text;
        std::string escaped;
        escaped.reserve(text.size());
        for (char character : text) {
            if (character == '/')
                escaped += '\\';
            escaped += character;
        }
        return escaped;
    }

    // Recurses through the tree. indent is the column of the closing bracket, and the caller has
    // already written whatever precedes the value, so the opening bracket is not indented here.
    // For {"a":[1]} the 1 gets four spaces, the "]" two and the "}" none.
    void appendPretty(std::string& out, const Json& value, int indent)
    {
        const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
        if (value.is_object() || value.is_array()) {
            const bool object = value.is_object();
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? "{\n" : "[\n";
            bool first = true;
            for (auto item = value.begin(); item != value.end(); ++item) {
                if (!first)
                    out += ",\n";
                first = false;
                out += inner;
                if (object)
                    out += scalarText(Json(item.key())) + " : ";
                appendPretty(out, item.value(), indent + 2);
            }
            out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + (object ? "}" : "]");
            return;
        }
        out += scalarText(value);
    }

} // namespace

Outcome<std::string> WriteJSON::writeResult(const TranscriptionResult& result, const std::string& fileName)
{
    try {
        // The text is complete before writeFile() touches the disk, so a conversion error creates
        // no file.
        std::string text;
        appendPretty(text, result.toJson(), 0);
        return Outcome<std::string>::success(writeFile(fileName, ".json", text));
    } catch (...) {
        return Outcome<std::string>::failure(std::current_exception());
    }
}

} // namespace Ventriq
