#!/usr/bin/perl
# check_copyright.pl FILE: FILE is a machine-readable Debian copyright file: paragraphs of
# fields, a header naming the format, every Files paragraph with Copyright and License, and
# each licence short name it uses given its text in a License paragraph of its own.
use strict;
use warnings;

my $file = shift or die "usage: check_copyright.pl FILE\n";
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
push @faults, "License $_ is used but its text is not given" for grep { !$given{$_} } sort keys %used;
push @faults, "License $_ is given but not used" for grep { !$used{$_} } sort keys %given;
if (@faults) {
  print "$file: $_\n" for @faults;
  exit 1;
}
print "$file: machine-readable, every licence given\n";
