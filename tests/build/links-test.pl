#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# Follows every relative link of the Markdown pages under each DIR: the
# file it names must be there, and a #fragment must be a heading of that
# page (as the page's renderer names headings: lower case, punctuation
# dropped, blanks as hyphens).  Links with a scheme (https:, mailto:) are
# left alone.
#
#   links-test.pl DIR...
use strict;
use warnings;
use File::Find;
use File::Basename;

my ($links, @bad) = (0);
my %anchors;
sub anchors_of {
  my ($page) = @_;
  return $anchors{$page} if $anchors{$page};
  my %set;
  local $/ = "\n";
  open(my $in, '<', $page) or return {};
  my $fence = 0;
  while (<$in>) {
    $fence = !$fence if /^```/;
    next if $fence || !/^#+\s+(.*?)\s*$/;
    (my $slug = lc $1) =~ s/[^\w\- ]//g;
    $slug =~ tr/ /-/;
    $set{$slug} = 1;
  }
  return $anchors{$page} = \%set;
}

sub check_page {
  my ($page, $root) = @_;
  open(my $in, '<', $page) or do { push @bad, "$page: cannot be read"; return };
  local $/;
  my $text = <$in>;
  $text =~ s/^```.*?^```//msg;   # fenced code shows links, it has none
  while ($text =~ /\]\(([^)\s]+)\)/g) {
    my $target = $1;
    next if $target =~ /^[a-z][a-z0-9+.-]*:/i;
    $links++;
    my ($path, $fragment) = split /#/, $target, 2;
    my $file = $path eq '' ? $page : dirname($page) . "/$path";
    my $shown = substr($page, length($root) + 1);
    if (!-e $file) {
      push @bad, "$shown: ($target): no such file";
    } elsif (defined $fragment && $file =~ /\.md$/ && !anchors_of($file)->{$fragment}) {
      push @bad, "$shown: ($target): no such heading";
    }
  }
}

die "usage: links-test.pl DIR...\n" unless @ARGV;
for my $root (@ARGV) {
  $root =~ s{/+$}{};
  my @pages;
  find({ no_chdir => 1, wanted => sub {
    $File::Find::prune = 1 if -d && m{/(build[^/]*|\.git)$};
    push @pages, $_ if -f && /\.md$/;
  } }, $root);
  push @bad, "$root: no Markdown page" unless @pages;
  check_page($_, $root) for sort @pages;
}
print "links-test: $_\n" for @bad;
print "links-test: $links links followed\n";
exit(@bad ? 1 : 0);
