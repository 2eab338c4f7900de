# Reads an answer of the service of Debian's snapshot archive,
# mr/timestamp/?archive=NAME, whose result maps each archive to the times of
# its copies, written as 20261219T025012Z, and writes the first copy of
# ARCHIVE at or after TIME. Exits 3 for an answer that is no JSON, 4 for one
# with no result, 5 for one that names no copies of ARCHIVE, 6 for one that
# lists no copy so late.
# Usage: perl tools/lib/snapshot.pl ANSWER ARCHIVE TIME
use strict;
use warnings;
use JSON::PP;

my ($file, $archive, $at) = @ARGV;
open my $in, '<', $file or exit 3;
my $answer = eval { local $/; JSON::PP->new->decode(<$in>) };
ref $answer eq 'HASH' or exit 3;
ref $answer->{result} eq 'HASH' or exit 4;
my $copies = $answer->{result}{$archive};
ref $copies eq 'ARRAY' or exit 5;
my ($first) = sort grep { !ref && /^[0-9]{8}T[0-9]{6}Z\z/ && $_ ge $at } @$copies;
defined $first or exit 6;
print "$first\n";
