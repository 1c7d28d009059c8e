package p

var _ = []string{"", "a\tb", "\"", "\x00\377\u00e9\U0010FFFF", `raw
with CR`, `multi
line`, "café"}
