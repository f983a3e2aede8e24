/*
 * Builds the result table as text in three pieces, to be joined in the order table_start,
 * table_rows for each image, table_end. The pieces share no state: the caller passes the same
 * layout each time and keeps the running row count, on which JSON's commas and closing line
 * depend. The names in columns and the values in table_rows are matched by position and must
 * change together.
 */
#include "find_front/table.h"

#include <cstdio>

namespace finder {

namespace {

// A number as the table prints it: fixed decimals, and -0 as 0.
std::string number(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    // Tested on the rounded text, not on v: with 4 decimals -0.00001 prints as -0.0000 and loses
    // its sign, while -0.0001 contains a 1 and keeps it.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

// A field of CSV: quoted, with its quotes doubled, when it holds a comma,
// a quote, a line break or blanks at either end (RFC 4180).
std::string csv_field(const std::string& text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return text;
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    return out + "\"";
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up would be negative and pass
        // for control characters; as unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

constexpr const char* columns[] = {"cx",    "cy",    "a",          "b",           "angle_deg",
                                   "area",  "score", "edge_votes", "center_votes"};

}  // namespace

std::string table_start(const table_layout& layout) {
    if (layout.format == table_format::json)
        return "[";
    if (!layout.header)
        return "";
    const char separator = layout.format == table_format::csv ? ',' : '\t';
    std::string line = layout.image_column ? std::string("image") + separator : "";
    for (const char* c : columns) {
        line += c;
        // This compares pointers, not text; it holds for the last entry alone, which gets the line
        // break in place of a separator.
        line += c == columns[std::size(columns) - 1] ? '\n' : separator;
    }
    return line;
}

std::string table_rows(const table_layout& layout, const std::string& image,
                       std::span<const ellipse_pairs::found_ellipse> rows,
                       std::size_t rows_before) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ellipse_pairs::found_ellipse& f = rows[i];
        const std::string values[] = {number(f.cx, 4),        number(f.cy, 4),
                                      number(f.a, 4),         number(f.b, 4),
                                      number(f.angle_deg, 3), number(f.area, 2),
                                      number(f.score, 3),     std::to_string(f.edge_votes),
                                      std::to_string(f.center_votes)};
        if (layout.format == table_format::json) {
            // The comma goes before a row, so no row needs to know whether another follows. Only
            // the first row of the whole table goes without: with rows_before 3, even an image's
            // first row starts with a comma.
            out += rows_before + i == 0 ? "\n  {" : ",\n  {";
            if (layout.image_column)
                out += "\"image\": " + json_string(image) + ", ";
            for (std::size_t k = 0; k < std::size(values); ++k)
                out += std::string(k == 0 ? "" : ", ") + "\"" + columns[k] + "\": " + values[k];
            out += "}";
            continue;
        }
        const char separator = layout.format == table_format::csv ? ',' : '\t';
        // Only CSV has quoting, so for TSV the name goes through printable instead.
        if (layout.image_column)
            out += (layout.format == table_format::csv ? csv_field(image) : printable(image)) +
                   separator;
        for (std::size_t k = 0; k < std::size(values); ++k)
            out += values[k] + (k + 1 == std::size(values) ? '\n' : separator);
    }
    return out;
}

std::string table_end(const table_layout& layout, std::size_t rows) {
    if (layout.format != table_format::json)
        return "";
    // JSON rows leave their last line open, hence the line break before the bracket; without rows
    // the table is "[]" on one line.
    return rows == 0 ? "]\n" : "\n]\n";
}

}  // namespace finder
