# Makes a manual page from its template and the README: every template line
#   @TABLE NAME@
# becomes the README's table that follows the line "<!-- man: NAME -->",
# one .TP entry per row (first column the tag, second the text), and
# @VERSION@ becomes the version.  So the option tables have one source, the
# README, and a row added there shows up in the manual page.
#
#   awk -v version=1.0.0 -v out=fwopx.1 -f tables.awk README.md fwopx.1.in
#
# Markdown understood in the cells: `code` (bold; in the first column the
# words after the first one are the arguments, in italics) and \| for a bar.

# Text for roff: backslashes doubled as \e.
function plain(text) {
    gsub(/\\/, "\\e", text)
    return text
}

# Code: bold, minus signs as \-.
function code(text, first,    name, rest, at) {
    text = plain(text)
    gsub(/-/, "\\-", text)
    if (first && (at = index(text, " ")) > 0) {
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
        result = result ((i % 2 == 0) ? code(parts[i], first) : plain(parts[i]))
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
    if (seen <= 2) next  # the heading and the rule
    line = $0
    gsub(/\\\|/, "\001", line)
    sub(/^\| */, "", line)
    sub(/ *\| *$/, "", line)
    n = split(line, cells, / *\| */)
    for (i = 1; i <= n; i++) gsub(/\001/, "|", cells[i])
    text = cells[2]
    for (i = 3; i <= n; i++) text = text "; " cells[i]
    rows[name] = rows[name] ".TP\n" cell(cells[1], 1) "\n" cell(text, 0) "\n"
    next
}

/^@TABLE [A-Za-z0-9_-]+@$/ {
    name = substr($2, 1, length($2) - 1)
    if (!(name in rows) || rows[name] == "") {
        print "tables.awk: no table " name " in the README" > "/dev/stderr"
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
