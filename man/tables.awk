# SPDX-License-Identifier: MIT
# Makes a manual page from its template and man/tables.md: every template
# line
#   @TABLE NAME@
# becomes the table of tables.md that follows the line "<!-- man: NAME -->",
# one .TP entry per row (first column the tag, the others the text; with
# more than two columns each part is named by its heading, "HEADING: TEXT",
# and the parts are joined by "; "), and @VERSION@ becomes the version.  So the option and message
# tables have one source, and a row added there shows up in the page.
#
#   awk -v version=1.0.0 -v out=fwopx.1 -f tables.awk tables.md fwopx.1.in
#
# Markdown understood in the cells: `code` (bold; when the first column
# begins with an option, the words after its first are its arguments, in
# italics) and \| for a bar.

# Text for roff: backslashes doubled as \e.
function plain(text) {
    gsub(/\\/, "\\e", text)
    return text
}

# Code: bold, minus signs as \-.
function code(text, first,    name, rest, at) {
    text = plain(text)
    gsub(/-/, "\\-", text)
    if (first && text ~ /^\\-/ && (at = index(text, " ")) > 0) {
        name = substr(text, 1, at - 1)
        rest = substr(text, at + 1)
        return "\\fB" name "\\fR \\fI" rest "\\fR"
    }
    return "\\fB" text "\\fR"
}

# One cell: code spans and plain text.
function cell(text, first,    result, n, i, parts) {
    n = split(text, parts, "`")
    result = ""
    for (i = 1; i <= n; i++)
        result = result ((i % 2 == 0) ? code(parts[i], first && i == 2) : plain(parts[i]))
    return fill(result)
}

# Lines of at most 72 characters where the words allow it; roff joins them
# again.  A line that would begin with a control character gets \&.
function fill(text,    n, i, words, line, result) {
    n = split(text, words, " ")
    line = ""
    result = ""
    for (i = 1; i <= n; i++) {
        if (line != "" && length(line) + 1 + length(words[i]) > 72) {
            result = result safe(line) "\n"
            line = words[i]
        } else {
            line = line == "" ? words[i] : line " " words[i]
        }
    }
    return result safe(line)
}

function safe(line) { return line ~ /^[.']/ ? "\\&" line : line }

FNR == NR {
    if ($0 ~ /^<!-- man: [A-Za-z0-9_-]+ -->$/) {
        name = $3
        if (name in rows) { print "tables.awk: table " name " twice in " FILENAME > "/dev/stderr"; exit 1 }
        rows[name] = ""
        reading = 1
        seen = 0
        next
    }
    if (!reading) next
    if ($0 !~ /^\|/) {
        if (seen) reading = 0
        next
    }
    seen++
    if (seen == 2) next  # the rule
    line = $0
    gsub(/\\\|/, "\001", line)
    sub(/^\| */, "", line)
    sub(/ *\| *$/, "", line)
    n = split(line, cells, / *\| */)
    for (i = 1; i <= n; i++) gsub(/\001/, "|", cells[i])
    if (seen == 1) {  # the heading: with more than two columns, each text is named by it
        for (i = 1; i <= n; i++) heading[i] = cells[i]
        next
    }
    text = n > 2 ? heading[2] ": " cells[2] : cells[2]
    for (i = 3; i <= n; i++) text = text "; " heading[i] ": " cells[i]
    rows[name] = rows[name] ".TP\n" cell(cells[1], 1) "\n" cell(text, 0) "\n"
    next
}

/^@TABLE [A-Za-z0-9_-]+@$/ {
    name = substr($2, 1, length($2) - 1)
    if (!(name in rows) || rows[name] == "") {
        print "tables.awk: no table " name " in " ARGV[1] > "/dev/stderr"
        failed = 1
        exit 1
    }
    printf "%s", rows[name] > out
    next
}

{
    gsub(/@VERSION@/, version)
    print > out
}
