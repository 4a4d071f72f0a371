#!/usr/bin/perl
# check_copyright.pl FILE [LICENSE]: FILE is a machine-readable Debian copyright file: paragraphs
# of fields, a header naming the format, every Files paragraph with Copyright and License, and
# each licence short name it uses given its text in a License paragraph of its own. With LICENSE
# (the source's own licence file), the paragraph for every file not named otherwise (Files: *)
# grants that licence, word for word, by the holders and years LICENSE names.
use strict;
use warnings;

my $file = shift or die "usage: check_copyright.pl FILE [LICENSE]\n";
my $licence = shift;
open my $in, '<', $file or die "$file: $!\n";
local $/ = undef;
my $text = <$in>;
my @faults;
my (@paragraphs, %field, $last);
for my $line (split(/\n/, $text), '') {
  if ($line =~ /^\s*$/) {
    push @paragraphs, {%field} if %field;
    %field = ();
    undef $last;
  } elsif ($line =~ /^([A-Za-z][A-Za-z0-9-]*):\s*(.*)$/) {
    $last = lc $1;
    push @faults, "field $1 twice in one paragraph" if exists $field{$last};
    $field{$last} = $2;
  } elsif ($line =~ /^\s/ && defined $last) {
    $field{$last} .= "\n$line";
  } else {
    push @faults, "not a field nor a continuation: $line";
  }
}
my $header = shift @paragraphs;
push @faults, "the first paragraph names no copyright-format 1.0"
  unless $header && ($header->{format} // '') =~ m{copyright-format/1\.0/?$};
my (%used, %given, $files);
for my $p (@paragraphs) {
  my ($name) = split /\n/, $p->{license} // '';
  if (exists $p->{files}) {
    $files++;
    push @faults, "Files: $p->{files} has no Copyright" unless $p->{copyright};
    push @faults, "Files: $p->{files} has no License" unless defined $name && $name ne '';
    $used{$_} = 1 for grep { $_ ne '' } split /\s+(?:and|or)\s+|,\s*/, $name // '';
  } elsif (defined $name) {
    push @faults, "License: $name has no text" unless ($p->{license} =~ tr/\n//) > 0;
    $given{$name} = 1;
  } else {
    push @faults, "a paragraph with neither Files nor License";
  }
}
push @faults, "no Files paragraph" unless $files;
if (defined $licence) {
  open my $lin, '<', $licence or die "$licence: $!\n";
  my $own = <$lin>;
  # Words only: the copyright file indents its text and marks blank lines with a dot.
  my $words = sub { join ' ', grep { $_ ne '.' } split ' ', shift };
  my ($holder) = $own =~ /^Copyright \(c\) (.+)$/m;
  my ($grant) = $own =~ /^(Permission is hereby granted.*)\z/ms;
  my ($all) = grep { ($_->{files} // '') =~ /^\s*\*\s*$/ } @paragraphs;
  if (!$holder || !$grant) {
    push @faults, "$licence has no 'Copyright (c)' line or no grant from 'Permission'";
  } elsif (!$all) {
    push @faults, "no Files: * paragraph for the files not named otherwise";
  } else {
    my ($name) = split /\n/, $all->{license} // '';
    my ($text) = map { $_->{license} } grep { !exists $_->{files} &&
      (split /\n/, $_->{license})[0] eq ($name // '') } @paragraphs;
    my $body = defined $text ? $text =~ s/^[^\n]*\n//r : '';
    push @faults, "Files: * is under $name, whose text is not the grant of $licence"
      unless $words->($body) eq $words->($grant);
    push @faults, "Files: * names '$all->{copyright}', not '$holder' as $licence does"
      unless $words->($all->{copyright} // '') eq $words->($holder);
  }
}
push @faults, "License $_ is used but its text is not given" for grep { !$given{$_} } sort keys %used;
push @faults, "License $_ is given but not used" for grep { !$used{$_} } sort keys %given;
if (@faults) {
  print "$file: $_\n" for @faults;
  exit 1;
}
print "$file: machine-readable, every licence given\n";
