#!/bin/sh
# Fails when a Russian text is written inline in a source file instead of in its module's catalogue
# (the *_texts.h / *_texts.cc files; a single-purpose one may be named *_text.h), so that every
# text the players see stays in one room.
# Comments, tests and test helpers may spell texts. The files allowed below hold Cyrillic that is
# not yet, or not, a message of the catalogues.
#   download_workers.h downloads.h http_client.cc transfer_pool.cc: the transport's texts, which
#     move with the transport;
#   launcher_terminal_ui.cc: the answers a player may type ("д", "да");
#   screenshot_tool.cc: the sample log lines of the picture tool.
root=${1:?usage: texts_in_catalogues.sh SOURCE_DIR}
cd "$root" || exit 1
find src tools -name '*.cc' -o -name '*.h' | sort | perl -ne '
  chomp(my $path = $_);
  next if $path =~ m{(_test\.cc|_test_helper\.(h|cc))$} || $path =~ m{^src/testing/};
  next if $path =~ m{_texts?\.(h|cc)$};
  next if $path =~ m{/(download_workers\.h|downloads\.h|http_client\.cc|transfer_pool\.cc|launcher_terminal_ui\.cc|screenshot_tool\.cc)$};
  open(my $in, "<:encoding(UTF-8)", $path) or die "$path: $!";
  my $in_block = 0;
  while (my $line = <$in>) {
    # The code of the line: string literals kept, comments dropped.
    my ($code, $in_string) = ("", 0);
    for (my $i = 0; $i < length $line; ++$i) {
      my $c = substr($line, $i, 1);
      my $two = substr($line, $i, 2);
      if ($in_block) { if ($two eq "*/") { $in_block = 0; ++$i; } next; }
      if ($in_string) {
        $code .= $c;
        if ($c eq "\\") { $code .= substr($line, ++$i, 1); next; }
        $in_string = 0 if $c eq "\"";
        next;
      }
      last if $two eq "//";
      if ($two eq "/*") { $in_block = 1; ++$i; next; }
      if ($c eq "\x27") { my $end = index($line, "\x27", $i + 1); $i = $end < 0 ? length $line : $end; next; }
      $in_string = 1 if $c eq "\"";
      $code .= $c;
    }
    while ($code =~ /"((?:[^"\\]|\\.)*)"/g) {
      my $text = $1;
      if ($text =~ /\p{Cyrillic}/) {
        binmode STDOUT, ":encoding(UTF-8)";
        print "$path:$.: \"$text\": put it in the module\x27s catalogue (*_texts.h)\n";
        $main::found = 1;
      }
    }
  }
  END { exit($main::found ? 1 : 0); }
'
