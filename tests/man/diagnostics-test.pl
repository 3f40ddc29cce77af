#!/usr/bin/env perl
# SPDX-License-Identifier: MIT
# Every message the programs can print is in a manual page's DIAGNOSTICS.
# The messages are taken from the sources: every string literal in a call
# of Print, of a Print... helper or of the status line (Status...): the
# format strings and the texts handed to them; in an snprintf into a
# message text (a buffer named ...text, as a pass-through outcome's line);
# the sentences (literals of three words or more) of a return statement;
# and what is given to a variable named problem, what, form or timeout:
# the texts a caller prints.  Each is cut at its conversions (%s, %02X ...)
# and line ends, and
# every piece with a letter in it must appear in the DIAGNOSTICS section of
# the page: fwsim(1) for sim/, fwopx(1) or fwid(1) for the rest.  Two kinds
# of text are the OPTIONS section's business and are left out: the lines of
# a usage text after its first ("usage:..."), and the option lines of a
# --help listing ("  -x ...").
#
#   diagnostics-test.pl SOURCE_DIR BUILD_DIR
use strict;
use warnings;

my ($source, $build) = @ARGV;
die "usage: diagnostics-test.pl SOURCE_DIR BUILD_DIR\n" unless defined $build;

# The DIAGNOSTICS section of a generated page as plain text: no font
# escapes, no macro names, blanks run together.
sub diagnostics {
    my ($page) = @_;
    open(my $in, '<', "$build/man/$page.1") or die "diagnostics-test: no $build/man/$page.1\n";
    my ($on, $text) = (0, '');
    while (my $line = <$in>) {
        if ($line =~ /^\.SH\s+(.*)/) { $on = $1 eq 'DIAGNOSTICS'; next }
        next unless $on;
        next if $line =~ /^\.\\"/;
        $line =~ s/^\.[A-Za-z]+\s?//;
        $line =~ s/\\f[BIRP]//g;
        $line =~ s/\\&//g;
        $line =~ s/\\c//g;
        $line =~ s/\\-/-/g;
        $line =~ s/\\\(em/--/g;
        $line =~ s/\\e/\\/g;
        $text .= $line . ' ';
    }
    $text =~ s/"\s+"/ /g;  # a macro's quoted arguments: "a" "b"
    $text =~ s/\s+/ /g;
    die "diagnostics-test: $page(1) has no DIAGNOSTICS section\n" if $text eq '';
    return $text;
}
my %pages = map { $_ => diagnostics($_) } qw(fwopx fwid fwsim);

# A C string literal's text, escapes decoded.
sub decode {
    my ($s) = @_;
    my %esc = (n => "\n", t => "\t", a => "", '"' => '"', '\\' => '\\', "'" => "'", r => "\r", 0 => '');
    $s =~ s/\\(x[0-9A-Fa-f]+|.)/exists $esc{$1} ? $esc{$1} : ($1 =~ m{^x} ? '' : $1)/ge;
    return $s;
}

# The string literals of every Print... call in TEXT, each group of
# adjacent literals joined, with the line it starts on.
sub printed {
    my ($text) = @_;
    my @found;
    while ($text =~ /\b(?:Print|Status)\w*\s*\(|\bsnprintf\s*\(\s*[\w.>-]*text\s*,|\breturn\s+(?=[^;]*"[^"]* [^"]* )|(?:\b|>)(?:problem|what|form|timeout)\s*=\s*(?=[^;=]*")/g) {
        my $at = pos($text);
        my $head = substr($text, $-[0], 6);
        # A statement is read up to its ';'; of a return, only its sentences.
        my $statement = $head eq 'return' ? 'return' : $head =~ /^[>\w]/ && $head !~ /^Print|^snprin/ ? 'assign' : '';
        my ($depth, $i, $n) = (1, $at, length $text);
        my ($group, $groupLine, $last) = (undef, 0, '');
        while ($i < $n && $depth > 0) {
            my $c = substr($text, $i, 1);
            last if $statement && $c eq ';' && $depth == 1;
            if ($c eq '"') {
                my $j = $i + 1;
                $j += substr($text, $j, 1) eq '\\' ? 2 : 1 while $j < $n && substr($text, $j, 1) ne '"';
                my $literal = decode(substr($text, $i + 1, $j - $i - 1));
                if (defined $group && $last eq 'literal') { $group .= $literal }
                else {
                    push @found, [$group, $groupLine, $statement] if defined $group;
                    $group = $literal;
                    $groupLine = (substr($text, 0, $i) =~ tr/\n//) + 1;
                }
                $last = 'literal';
                $i = $j + 1;
                next;
            }
            if ($c eq "'") { $i += substr($text, $i + 1, 1) eq '\\' ? 4 : 3; $last = 'other'; next }
            $depth++ if $c eq '(';
            $depth-- if $c eq ')';
            $last = 'other' unless $c =~ /\s/;
            $i++;
        }
        push @found, [$group, $groupLine, $statement] if defined $group;
    }
    return @found;
}

my @missing;
my $count = 0;
for my $dir (qw(driver atapi update image platform sim)) {
    for my $file (sort glob("$source/$dir/*.cpp"), sort glob("$source/$dir/*.c"), sort glob("$source/$dir/*.h")) {
        open(my $in, '<', $file) or die "diagnostics-test: $file: $!\n";
        my $text = do { local $/; <$in> };
        $text =~ s{//[^\n]*}{}g unless $text =~ m{"[^"\n]*//};  # comments, when no literal holds //
        my $name = substr($file, length($source) + 1);
        my @where = $dir eq 'sim' ? ('fwsim') : ('fwopx', 'fwid');
        for my $found (printed($text)) {
            my ($message, $line, $statement) = @$found;
            next if $statement eq 'return' && $message !~ / .* /;  # of a return: sentences only
            my @lines = split /\n/, $message, -1;
            @lines = ($lines[0]) if $message =~ /^usage:/;
            for my $l (@lines) {
                next if $l =~ /^  -/;
                for my $piece (split /%[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|z)?[diouxXcspfeg%]/, $l) {
                    $piece =~ s/^\s+|\s+$//g;
                    $piece =~ s/\s+/ /g;
                    next unless $piece =~ /[A-Za-z]/;
                    $count++;
                    next if grep { index($pages{$_}, $piece) >= 0 } @where;
                    push @missing, "$name:$line: \"$piece\" (of \"" . join('\n', @lines) . "\") is in no DIAGNOSTICS of "
                        . join(' or ', map { "$_(1)" } @where);
                }
            }
        }
    }
}
die "diagnostics-test: no message found in the sources\n" if $count == 0;
if (@missing) {
    print "diagnostics-test: $_\n" for @missing;
    exit 1;
}
print "diagnostics-test: every message is in DIAGNOSTICS\n";
exit 0;
