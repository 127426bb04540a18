# Doxygen's input filter for the public headers, whose comments are plain "//" lines: each run of
# comment lines at the start of a line becomes a "///" block documenting what follows (the first,
# before "#pragma once", the file itself); lines indented by three blanks after the slashes are
# verbatim text, and an "Example: <name>" block (compiled and run by the tests) is code.
function flush_block(    i) {
  if (n == 0)
    return
  if (!seen_pragma)
    print "/// \\file"
  for (i = 1; i <= n; i++)
    print block[i]
  n = 0
}
function close_verbatim() {
  if (mode == "code")
    block[++n] = "/// \\endcode"
  else if (mode == "verbatim")
    block[++n] = "/// \\endverbatim"
  mode = ""
}
function escape(text) {
  gsub(/\\/, "\\\\\\\\", text)
  gsub(/[<>#%@&$]/, "\\\\&", text)
  return text
}
BEGIN { n = 0; mode = ""; blanks = 0; seen_pragma = 0 }
/^[ \t]*\/\/($|[^\/])/ {
  line = $0
  sub(/^[ \t]*\/\//, "", line)
  if (line == "") { blanks++; next }
  if (line ~ /^ Example: /) {
    close_verbatim()
    for (; blanks > 0; blanks--) block[++n] = "///"
    name = line
    sub(/^ Example: /, "", name)
    block[++n] = "/// \\par Example: " name
    block[++n] = "/// \\code"
    mode = "code"
    next
  }
  if (line ~ /^   /) {
    if (mode == "") {
      for (; blanks > 0; blanks--) block[++n] = "///"
      block[++n] = "/// \\verbatim"
      mode = "verbatim"
    }
    for (; blanks > 0; blanks--) block[++n] = "///"
    block[++n] = "///" substr(line, 4)
    next
  }
  close_verbatim()
  for (; blanks > 0; blanks--) block[++n] = "///"
  block[++n] = "///" escape(line)
  next
}
{
  close_verbatim()
  blanks = 0
  flush_block()
  if ($0 ~ /^#pragma once/)
    seen_pragma = 1
  print
}
END { close_verbatim(); flush_block() }
