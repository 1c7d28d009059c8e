package p

var _ = T("crlf")
var _ = `a
b`
